// Copies the page's libraries from node_modules into the fixed paths that the page loads, and bundles the page's
// own ES modules of webapp/src/ into js/app.js (tools/app-bundle.mjs), under an output tree that the build embeds
// beside webapp/:
//   node tools/bundle.mjs NODE_MODULES_DIR OUTPUT_DIR
// The libraries are served from here, so that the page needs no outside host, and go out as they ship (jQuery UI
// aside, below); the map library, topojson-client and the chart library share a script with the style sheet or
// the data that goes with them.
import { readFileSync, writeFileSync, mkdirSync, copyFileSync } from 'node:fs';
import { basename, dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { bundleApp } from './app-bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webapp = join(here, '..');
const args = process.argv.slice(2);
if (args.length !== 2) {
  console.error('usage: bundle.mjs NODE_MODULES_DIR OUTPUT_DIR');
  process.exit(2);
}
// Relative paths are the caller's, from its working directory; createRequire takes only an absolute one.
const [modules, out] = args.map((path) => resolve(path));

const read = (path) => readFileSync(join(modules, path), 'utf8');
const esbuild = createRequire(join(modules, 'x.js'))('esbuild');
const version = (name) => JSON.parse(read(`${name}/package.json`)).version;

const write = (path, text) => {
  mkdirSync(dirname(join(out, path)), { recursive: true });
  writeFileSync(join(out, path), text);
};
const copy = (from, to) => {
  mkdirSync(dirname(join(out, to)), { recursive: true });
  copyFileSync(join(modules, from), join(out, to));
};
// A shipped script as a piece of a larger one: its source map is not served, so the line naming it goes.
const library = (path) => read(path).replace(/\n?\/\/# sourceMappingURL=\S+\s*$/, '') + '\n';
// Style sheets of bundled libraries go in front of the page's own, so that css/local.css can override them. The
// files that a style sheet refers to (url(...), relative to the sheet) are served under `assets`, and the sheet
// points there, since the page, not the sheet, is the base of an injected style sheet's addresses.
const injectCss = (path, assets) => {
  const css = read(path).replace(/url\((['"]?)([^'")#]+)\1\)/g, (all, quote, ref) => {
    if (/^(data:|[a-z]+:\/\/|\/)/.test(ref)) return all;
    copy(join(dirname(path), ref), join(assets, basename(ref)));
    return `url(/${assets}/${basename(ref)})`;
  });
  return `(function(){var s=document.createElement('style');s.textContent=${JSON.stringify(css)};` +
    `var h=document.head||document.getElementsByTagName('head')[0];h.insertBefore(s,h.firstChild);})();\n`;
};

copy('jquery/dist/jquery.min.js', 'js/jquery-3.5.1.min.js');
// Of jQuery UI the page uses only draggable: its modules and what they need, in their order of dependence, bundled
// and minified here, since the library ships minified only whole (eight times the bytes).
const jqueryUiModules = (entry) => {
  const order = [];
  const visit = (path) => {
    if (order.includes(path)) return;
    const text = read(`jquery-ui/${path}`);
    const deps = /define\(\s*\[([^\]]*)\]/.exec(text);
    for (const dep of deps ? deps[1].match(/"[^"]+"/g) : []) {
      const name = dep.slice(1, -1);
      if (name !== 'jquery') visit(join(dirname(path), name + '.js'));
    }
    order.push(path);
  };
  visit(entry);
  return order;
};
const jqueryUiOut = join(out, 'js/jquery-ui.min.js');
const jqueryUi = await esbuild.build({
  stdin: {
    contents: jqueryUiModules('ui/widgets/draggable.js').map((path) => `import ${JSON.stringify('./' + path)};`).join('\n'),
    resolveDir: join(modules, 'jquery-ui'),
    sourcefile: 'jquery-ui-draggable',
  },
  bundle: true,
  format: 'iife',
  minify: true,
  sourcemap: 'linked',
  outfile: jqueryUiOut,
  write: false,
  banner: { js: `/*! jQuery UI ${version('jquery-ui')} (draggable), (c) OpenJS Foundation and other contributors, MIT licence */` },
  logLevel: 'warning',
});
const jqueryUiMap = JSON.parse(jqueryUi.outputFiles.find((file) => file.path.endsWith('.map')).text);
// The sources as the package names them, not as this build tree happens to place them.
jqueryUiMap.sources = jqueryUiMap.sources.map((path) => relative(modules, resolve(dirname(jqueryUiOut), path)));
jqueryUiMap.sourceRoot = '/node_modules/';
write('js/jquery-ui.min.js', jqueryUi.outputFiles.find((file) => file.path === jqueryUiOut).text);
write('js/jquery-ui.min.js.map', JSON.stringify(jqueryUiMap));
copy('jquery.cookie/jquery.cookie.js', 'js/jquery.cookie.js');
copy('bootstrap/dist/js/bootstrap.min.js', 'js/bootstrap.min.js');
copy('bootstrap/dist/css/bootstrap.min.css', 'css/bootstrap.min.css');
copy('bootstrap-select/dist/js/bootstrap-select.min.js', 'js/bootstrap-select.min.js');
copy('bootstrap-select/dist/css/bootstrap-select.min.css', 'css/bootstrap-select.min.css');
for (const ext of ['eot', 'svg', 'ttf', 'woff', 'woff2']) {
  copy(`bootstrap/dist/fonts/glyphicons-halflings-regular.${ext}`, `fonts/glyphicons-halflings-regular.${ext}`);
}

// Leaflet with its style sheet.
write('js/markerwithlabel_packed.js', injectCss('leaflet/dist/leaflet.css', 'img/leaflet') + library('leaflet/dist/leaflet.js'));

// The embedded world outline (Natural Earth via world-atlas, ISC) with topojson-client (ISC). The 1:110m outline:
// the 1:50m one is seven times the bytes, more than the rest of the first load together, for coasts that matter
// only beyond the zoom at which the range rings are read.
const world = JSON.stringify(JSON.parse(read('world-atlas/countries-110m.json')));
write('js/richmarker-compiled.js', library('topojson-client/dist/topojson-client.min.js') +
  '/* world outline: Natural Earth (public domain) via world-atlas, ISC */\n' +
  `window.OrvaneWorld=JSON.parse('${world.replace(/[\\']/g, '\\$&')}');\n`);

// uPlot with its style sheet, and its licence line, which its minified script leaves out.
write('js/highcharts-downsample.js', `/* uPlot ${version('uplot')}, MIT, (c) Leon Sorokin */\n` +
  injectCss('uplot/dist/uPlot.min.css', 'img/uplot') + library('uplot/dist/uPlot.iife.min.js'));

// The page's own code, after the libraries that it uses. The scripts that once held parts of it stay served, for a
// page still cached from then, and do nothing.
const app = await bundleApp(esbuild, join(webapp, 'src'), 'main.js', 'app.js');
write('js/app.js', app.code);
write('js/app.js.map', app.map);
for (const path of ['js/jQueryRotateCompressed.2.3.js', 'js/rpc.js', 'js/app-instance.js']) {
  write(path, "/* The page's own code is all in js/app.js. */\n");
}
// esbuild's service process ends with this step rather than after it.
await esbuild.stop();
console.log(`bundled into ${out}`);
