// Copies and bundles the page's libraries from node_modules, and links the page's own ES modules from webapp/src/
// (tools/link.mjs), into the fixed paths that the page loads, under an output tree that the build embeds beside
// webapp/:
//   node tools/bundle.mjs NODE_MODULES_DIR OUTPUT_DIR
// The map library, the world outline and the chart library are bundled with our own modules that build on them, so
// that the page needs no outside host. Each script with our code is linked in the order of index.html's script
// tags: a module goes into the first of them that reaches it, and the later ones take it from there.
import { readFileSync, writeFileSync, mkdirSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Linker } from './link.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webapp = join(here, '..');
const [modules, out] = process.argv.slice(2);
if (!modules || !out) {
  console.error('usage: bundle.mjs NODE_MODULES_DIR OUTPUT_DIR');
  process.exit(2);
}

const read = (path) => readFileSync(join(modules, path), 'utf8');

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
const copy = (from, to) => {
  mkdirSync(dirname(join(out, to)), { recursive: true });
  copyFileSync(join(modules, from), join(out, to));
};
// Style sheets of bundled libraries go in front of the page's own, so that css/local.css can override them.
const injectCss = (css) =>
  `(function(){var s=document.createElement('style');s.textContent=${JSON.stringify(css)};` +
  `var h=document.head||document.getElementsByTagName('head')[0];h.insertBefore(s,h.firstChild);})();\n`;

copy('jquery/dist/jquery.min.js', 'js/jquery-3.5.1.min.js');
copy('jquery-ui-dist/jquery-ui.min.js', 'js/jquery-ui.min.js');
copy('jquery.cookie/jquery.cookie.js', 'js/jquery.cookie.js');
copy('bootstrap/dist/js/bootstrap.min.js', 'js/bootstrap.min.js');
copy('bootstrap/dist/css/bootstrap.min.css', 'css/bootstrap.min.css');
copy('bootstrap-select/dist/js/bootstrap-select.min.js', 'js/bootstrap-select.min.js');
copy('bootstrap-select/dist/css/bootstrap-select.min.css', 'css/bootstrap-select.min.css');
for (const ext of ['eot', 'svg', 'ttf', 'woff', 'woff2']) {
  copy(`bootstrap/dist/fonts/glyphicons-halflings-regular.${ext}`, `fonts/glyphicons-halflings-regular.${ext}`);
}

// The rotate plugin: after jQuery, ahead of the map and chart libraries, as in index.html.
write('js/jQueryRotateCompressed.2.3.js', own('js/jQueryRotateCompressed.2.3.js', ['rotate.js']));

// Leaflet with its style sheet and our aircraft markers.
write('js/markerwithlabel_packed.js',
  `/* Leaflet ${JSON.parse(read('leaflet/package.json')).version}, BSD-2-Clause, (c) Volodymyr Agafonkin, CloudMade */\n` +
  injectCss(read('leaflet/dist/leaflet.css')) + read('leaflet/dist/leaflet.js') + '\n' + own('js/markerwithlabel_packed.js', ['markers.js']));

// The embedded world outline (Natural Earth via world-atlas, ISC) with topojson-client (ISC) and our base map.
const world = JSON.parse(read('world-atlas/countries-50m.json'));
write('js/richmarker-compiled.js',
  '/* topojson-client, ISC, (c) Michael Bostock; world outline: Natural Earth (public domain) via world-atlas, ISC */\n' +
  read('topojson-client/dist/topojson-client.min.js') + '\n' +
  `window.OrvaneWorld=${JSON.stringify(world)};\n` + own('js/richmarker-compiled.js', ['basemap.js']));

// uPlot with its style sheet and our chart helpers (down-sampling, the chart style).
write('js/highcharts-downsample.js',
  `/* uPlot ${JSON.parse(read('uplot/package.json')).version}, MIT, (c) Leon Sorokin */\n` +
  injectCss(read('uplot/dist/uPlot.min.css')) + read('uplot/dist/uPlot.iife.min.js') + '\n' + own('js/highcharts-downsample.js', ['charts.js']));

// The page: the server protocol, the application, and its start.
write('js/rpc.js', own('js/rpc.js', ['rpc.js']));
write('js/app.js', own('js/app.js', ['app.js']));
write('js/app-instance.js', own('js/app-instance.js', ['main.js']));
const unlinked = linker.unreached();
if (unlinked.length) throw new Error(`modules of webapp/src/ that no script reaches: ${unlinked.join(', ')}`);
console.log(`bundled into ${out}`);
