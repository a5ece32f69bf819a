// Copies and bundles the page's libraries from node_modules, and links the page's own ES modules from webapp/src/
// (tools/link.mjs), into the fixed paths that the page loads, under an output tree that the build embeds beside
// webapp/:
//   node tools/bundle.mjs NODE_MODULES_DIR OUTPUT_DIR
// The map library, the world outline and the chart library are bundled with our own modules that build on them, so
// that the page needs no outside host. Each script with our code is linked in the order of index.html's script
// tags: a module goes into the first of them that reaches it, and the later ones take it from there. Every script
// that the build writes is minified (terser), with its source map beside it (the script's path and ".map").
import { readFileSync, writeFileSync, mkdirSync, copyFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { Linker } from './link.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webapp = join(here, '..');
const [modules, out] = process.argv.slice(2);
if (!modules || !out) {
  console.error('usage: bundle.mjs NODE_MODULES_DIR OUTPUT_DIR');
  process.exit(2);
}

const read = (path) => readFileSync(join(modules, path), 'utf8');
const { minify } = createRequire(join(modules, 'x.js'))('terser');

// Our own modules, linked script by script in the page's order.
const scripts = [...readFileSync(join(webapp, 'index.html'), 'utf8').matchAll(/<script src="\/([^"]+)"/g)].map((m) => m[1]);
const linker = new Linker(join(webapp, 'src'));
let lastScript = -1;
const own = (path, entries) => {
  const at = scripts.indexOf(path);
  if (at < 0) throw new Error(`${path} is not a script of index.html`);
  if (at < lastScript) throw new Error(`${path} is linked after ${scripts[lastScript]} but loads before it in index.html`);
  lastScript = at;
  return linker.link(entries, path);
};
const write = (path, text) => {
  mkdirSync(dirname(join(out, path)), { recursive: true });
  writeFileSync(join(out, path), text);
};
// A script made of pieces ([name, text], the name as its source map shows it), minified as one.
const script = async (path, pieces) => {
  const name = basename(path);
  const result = await minify(Object.fromEntries(pieces), {
    sourceMap: { filename: name, url: name + '.map', includeSources: true },
    // The libraries' licence lines stay.
    format: { comments: /\(c\)|copyright|licen[cs]e|public domain|@preserve/i },
  });
  write(path, result.code + '\n');
  write(path + '.map', result.map);
};
const library = (path) => ['node_modules/' + path, read(path)];
const ownPiece = (path, entries) => ['linked/' + path, own(path, entries)];
const copy = (from, to) => {
  mkdirSync(dirname(join(out, to)), { recursive: true });
  copyFileSync(join(modules, from), join(out, to));
};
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
// Of jQuery UI the page uses only draggable: its modules and what they need, in their order of dependence.
const jqueryUi = (entry) => {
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
  return order.map((path) => library(`jquery-ui/${path}`));
};
await script('js/jquery-ui.min.js', [
  ['jquery-ui-licence', `/*! jQuery UI ${JSON.parse(read('jquery-ui/package.json')).version} (draggable), (c) OpenJS Foundation and other contributors, MIT licence */\n`],
  ...jqueryUi('ui/widgets/draggable.js')]);
await script('js/jquery.cookie.js', [library('jquery.cookie/jquery.cookie.js')]);
copy('bootstrap/dist/js/bootstrap.min.js', 'js/bootstrap.min.js');
copy('bootstrap/dist/css/bootstrap.min.css', 'css/bootstrap.min.css');
copy('bootstrap-select/dist/js/bootstrap-select.min.js', 'js/bootstrap-select.min.js');
copy('bootstrap-select/dist/css/bootstrap-select.min.css', 'css/bootstrap-select.min.css');
for (const ext of ['eot', 'svg', 'ttf', 'woff', 'woff2']) {
  copy(`bootstrap/dist/fonts/glyphicons-halflings-regular.${ext}`, `fonts/glyphicons-halflings-regular.${ext}`);
}

// The rotate plugin: after jQuery, ahead of the map and chart libraries, as in index.html.
await script('js/jQueryRotateCompressed.2.3.js', [ownPiece('js/jQueryRotateCompressed.2.3.js', ['rotate.js'])]);

// Leaflet with its style sheet, our aircraft canvas and point markers.
await script('js/markerwithlabel_packed.js', [
  ['leaflet-licence', `/* Leaflet ${JSON.parse(read('leaflet/package.json')).version}, BSD-2-Clause, (c) Volodymyr Agafonkin, CloudMade */\n` +
    injectCss('leaflet/dist/leaflet.css', 'img/leaflet')],
  library('leaflet/dist/leaflet.js'),
  ownPiece('js/markerwithlabel_packed.js', ['aircraftcanvas.js', 'markers.js'])]);

// The embedded world outline (Natural Earth via world-atlas, ISC) with topojson-client (ISC) and our base map. The
// 1:110m outline: the 1:50m one is seven times the bytes, more than the rest of the first load together, for coasts
// that matter only beyond the zoom at which the range rings are read.
const world = JSON.stringify(JSON.parse(read('world-atlas/countries-110m.json')));
await script('js/richmarker-compiled.js', [
  library('topojson-client/dist/topojson-client.min.js'),
  ['node_modules/world-atlas/countries-110m.json',
    '/* world outline: Natural Earth (public domain) via world-atlas, ISC */\n' +
    `window.OrvaneWorld=JSON.parse(${JSON.stringify(world)});\n`],
  ownPiece('js/richmarker-compiled.js', ['basemap.js'])]);

// uPlot with its style sheet and our chart helpers (down-sampling, the chart style).
await script('js/highcharts-downsample.js', [
  ['uplot-licence', `/* uPlot ${JSON.parse(read('uplot/package.json')).version}, MIT, (c) Leon Sorokin */\n` +
    injectCss('uplot/dist/uPlot.min.css', 'img/uplot')],
  library('uplot/dist/uPlot.iife.min.js'),
  ownPiece('js/highcharts-downsample.js', ['charts.js'])]);

// The page: the server protocol, the application, and its start.
await script('js/rpc.js', [ownPiece('js/rpc.js', ['rpc.js'])]);
await script('js/app.js', [ownPiece('js/app.js', ['app.js'])]);
await script('js/app-instance.js', [ownPiece('js/app-instance.js', ['main.js'])]);
const unlinked = linker.unreached();
if (unlinked.length) throw new Error(`modules of webapp/src/ that no script reaches: ${unlinked.join(', ')}`);
console.log(`bundled into ${out}`);
