// Copies and bundles the page's libraries from node_modules into the fixed paths that the page loads,
// under an output tree that the build embeds beside webapp/:
//   node tools/bundle.mjs NODE_MODULES_DIR OUTPUT_DIR
// The map library, the world outline and the chart library are bundled with our own code from webapp/src/,
// so that the page needs no outside host.
import { readFileSync, writeFileSync, mkdirSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ownSources = join(here, '..', 'src');
const [modules, out] = process.argv.slice(2);
if (!modules || !out) {
  console.error('usage: bundle.mjs NODE_MODULES_DIR OUTPUT_DIR');
  process.exit(2);
}

const read = (path) => readFileSync(join(modules, path), 'utf8');
const own = (name) => readFileSync(join(ownSources, name), 'utf8');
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

// Leaflet with its style sheet and our aircraft markers.
write('js/markerwithlabel_packed.js',
  `/* Leaflet ${JSON.parse(read('leaflet/package.json')).version}, BSD-2-Clause, (c) Volodymyr Agafonkin, CloudMade */\n` +
  injectCss(read('leaflet/dist/leaflet.css')) + read('leaflet/dist/leaflet.js') + '\n' + own('markers.js'));

// The embedded world outline (Natural Earth via world-atlas, ISC) with topojson-client (ISC) and our base map.
const world = JSON.parse(read('world-atlas/countries-50m.json'));
write('js/richmarker-compiled.js',
  '/* topojson-client, ISC, (c) Michael Bostock; world outline: Natural Earth (public domain) via world-atlas, ISC */\n' +
  read('topojson-client/dist/topojson-client.min.js') + '\n' +
  `window.OrvaneWorld=${JSON.stringify(world)};\n` + own('basemap.js'));

// uPlot with its style sheet and our down-sampling of long series.
write('js/highcharts-downsample.js',
  `/* uPlot ${JSON.parse(read('uplot/package.json')).version}, MIT, (c) Leon Sorokin */\n` +
  injectCss(read('uplot/dist/uPlot.min.css')) + read('uplot/dist/uPlot.iife.min.js') + '\n' + own('downsample.js'));
console.log(`bundled into ${out}`);
