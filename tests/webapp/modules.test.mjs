// The page's own modules (webapp/src/) as real ES modules, and webapp/tools/link.mjs, which joins them into the
// page's classic scripts: run by ctest as webapp_modules (node's test runner, no browser).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';
import { Linker, LinkError } from '../../webapp/tools/link.mjs';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'webapp', 'src');
// The modules read the page's libraries (jQuery, Leaflet, uPlot) from window when their functions run; importing
// them needs only a window without the libraries. main.js, the page's entry, starts the page when imported.
globalThis.window = globalThis;
const modules = readdirSync(SRC).filter((name) => name.endsWith('.js')).sort();
const importable = modules.filter((name) => name !== 'main.js');

function tree(files) {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-link-'));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}

// Runs linked scripts one after another in one fresh page-like context; answers its module table.
function run(...scripts) {
  const context = vm.createContext({});
  context.window = context;
  for (const script of scripts) vm.runInContext(script, context);
  return context.OrvaneModules;
}

test('every module loads as an ES module and finds every name it imports', async () => {
  assert.ok(modules.includes('app.js') && modules.includes('main.js'));
  for (const name of importable) await import(pathToFileURL(join(SRC, name)).href);
});

test('the linked modules export what the ES modules export', async () => {
  const linker = new Linker(SRC);
  const table = run(linker.link(importable));
  assert.deepEqual(linker.unreached(), ['main.js']);
  for (const name of importable) {
    const native = await import(pathToFileURL(join(SRC, name)).href);
    assert.deepEqual(Object.keys(table[name]).sort(), Object.keys(native).sort(), name);
  }
});

test('a module reached by two scripts runs once, in the first, and both share it', () => {
  const dir = tree({
    'count.js': 'export const counter = { runs: 0 };\ncounter.runs++;\n',
    'a.js': "import { counter } from './count.js';\nexport function a() { return counter; }\n",
    'b.js': "import { counter as c } from './count.js';\nimport { a } from './a.js';\nexport { c, a as fromA };\n",
  });
  const linker = new Linker(dir);
  const first = linker.link(['a.js'], 'first');
  const second = linker.link(['b.js'], 'second');
  assert.doesNotMatch(second, /counter\.runs\+\+/);
  const table = run(first, second);
  assert.equal(table['count.js'].counter.runs, 1);
  assert.equal(table['b.js'].c, table['b.js'].fromA());
  assert.throws(() => run(second), /Orvane module count\.js is not loaded yet/);
});

test('every line keeps its line in the linked script', () => {
  const source = "import {\n  x,\n  y as z\n} from './x.js';\nexport function f() {\n  return x + z;\n}\nexport { f as g };\n// end\n";
  const dir = tree({ 'x.js': 'export const x = 1;\nexport const y = 2;\n', 'm.js': source });
  const script = new Linker(dir).link(['m.js']);
  const lines = script.split('\n');
  const start = lines.indexOf('// ---- webapp/src/m.js') + 2;
  assert.equal(lines[start + 5], '  return x + z;');
  assert.equal(lines[start + 8], '// end');
  assert.equal(run(script)['m.js'].g(), 3);
});

test('what the linker cannot read stops the build with the file and line', () => {
  const refused = {
    'export default function () {}\n': /m\.js:1: unsupported export/,
    'export let x = 1;\n': /m\.js:1: unsupported export/,
    "export * from './x.js';\n": /m\.js:1: unsupported export/,
    "\n  import { x } from './x.js';\n": /m\.js:2: import must start its line/,
    "import x from './x.js';\n": /m\.js:1: unsupported import/,
    "import { x } from 'x';\n": /m\.js:1: import "x" is not a relative path/,
    "import { x } from '../x.js';\n": /leaves/,
    "const later = () => import('./x.js');\n": /m\.js:1: import\(\) and import\.meta/,
    "import { default as x } from './x.js';\n": /unsupported name/,
    'export const x = 1;\nexport { x };\n': /"x" is exported twice/,
    'export const x = ;\n': /does not parse/,
  };
  for (const [text, error] of Object.entries(refused)) {
    const dir = tree({ 'm.js': text, 'x.js': 'export const x = 1;\n' });
    assert.throws(() => new Linker(dir).link(['m.js']), (e) => e instanceof LinkError && error.test(e.message), text);
  }
});

test('an import cycle is refused', () => {
  const dir = tree({
    'a.js': "import { b } from './b.js';\nexport const a = 1;\n",
    'b.js': "import { a } from './a.js';\nexport const b = 2;\n",
  });
  assert.throws(() => new Linker(dir).link(['a.js']), /import cycle: a\.js -> b\.js -> a\.js/);
});

test('the aircraft model merges replies as the program sends them', async () => {
  const { AircraftModel } = await import(pathToFileURL(join(SRC, 'aircraft.js')).href);
  const model = new AircraftModel();
  const removed = [], resynced = [];
  const on = { removed: (icao) => { removed.push(icao); model.remove(icao); }, resynced: (icao) => resynced.push(icao) };
  let changed = model.merge([{ I: 40021, SQ: 7700, CS: 1234, LA: '51.5', TRACK: [['51.4', '0.1', '35000']] }, { CS: 'NOI' }], on);
  assert.deepEqual(Object.keys(changed), ['040021']);
  assert.deepEqual(model.get('040021').f, { SQ: '7700', CS: '1234', LA: '51.5' });
  changed = model.merge([{ I: '040021', LA: '', FSYNC: true, TRACK: [['51.5', '0.2', '35000', 'U']] }], on);
  assert.deepEqual(model.get('040021').f, { SQ: '7700', CS: '1234' });
  assert.deepEqual(model.get('040021').track, [[51.5, 0.2, 35000, true]]);
  assert.deepEqual(resynced, ['040021']);
  model.merge([{ I: '040021', R: true }], on);
  assert.deepEqual(removed, ['040021']);
  assert.deepEqual(model.list(), []);
});

test('dates read day first in 24-hour time whatever the language', async () => {
  const { dateTime, dayMonth, weekDay } = await import(pathToFileURL(join(SRC, 'format.js')).href);
  assert.equal(dateTime(new Date(2026, 11, 13, 7, 3, 4)), '13 Dec 2026 07:03:04');
  assert.equal(dateTime(new Date(2026, 0, 1, 19, 0, 0)), '1 Jan 2026 19:00:00');
  // A day start already in the program's local time reads as its UTC fields.
  const start = new Date(Date.UTC(2026, 11, 1));
  assert.equal(dayMonth(start, true), '1 Dec');
  assert.equal(weekDay(start, true), 'Tue 1');
});

test('runs of bearings with data go round the circle', async () => {
  const { circularRuns } = await import(pathToFileURL(join(SRC, 'format.js')).href);
  const has = (indices, n) => Array.from({ length: n }, (v, i) => indices.includes(i));
  const cases = [
    [[], 6, []],
    [[2], 6, [[2]]],
    [[1, 2, 4], 6, [[1, 2], [4]]],
    // Across north: one run, in turning order.
    [[0, 1, 4, 5], 6, [[4, 5, 0, 1]]],
    [[0, 1, 2, 3, 4, 5], 6, [[0, 1, 2, 3, 4, 5]]],
  ];
  for (const [indices, n, runs] of cases) assert.deepEqual(circularRuns(has(indices, n)), runs, String(indices));
});
