// The page's own modules (webapp/src/) as real ES modules, and webapp/tools/app-bundle.mjs, which bundles them into
// the page's script: run by ctest as webapp_modules (node's test runner, no browser). The bundle's tests use the
// esbuild of the build tree (ORVANE_WEBAPP_NODE_MODULES) and are skipped without it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';
import { bundleApp } from '../../webapp/tools/app-bundle.mjs';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'webapp', 'src');
// The modules read the page's libraries (jQuery, Leaflet, uPlot) from window when their functions run; importing
// them needs only a window without the libraries. main.js, the page's entry, starts the page when imported.
globalThis.window = globalThis;
const modules = readdirSync(SRC).filter((name) => name.endsWith('.js')).sort();
const importable = modules.filter((name) => name !== 'main.js');

const nodeModules = process.env.ORVANE_WEBAPP_NODE_MODULES;
const esbuild = nodeModules && existsSync(join(nodeModules, 'esbuild'))
  ? createRequire(join(nodeModules, 'x.js'))('esbuild') : null;
const bundling = { skip: esbuild ? false : 'no esbuild (ORVANE_WEBAPP_NODE_MODULES)' };

function tree(files) {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-bundle-'));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), text);
  }
  return dir;
}

// Runs a bundled script as the page runs it: a classic script in a fresh window.
function run(code, globals = {}) {
  const context = vm.createContext({ ...globals });
  context.window = context;
  vm.runInContext(code, context);
  return context;
}

test('every module loads as an ES module and finds every name it imports', async () => {
  assert.ok(modules.includes('app.js') && modules.includes('main.js'));
  for (const name of importable) await import(pathToFileURL(join(SRC, name)).href);
});

test("the page's bundle holds every module, starts the page once jQuery is ready, and maps back to webapp/src/", bundling, async () => {
  const { code, map } = await bundleApp(esbuild, SRC, 'main.js', 'app.js');
  const ready = [];
  const jQuery = (fn) => ready.push(fn);
  jQuery.fn = {};
  const page = run(code, { jQuery });
  assert.equal(typeof page.OrvaneApp, 'function');
  assert.equal(typeof page.Rpc.call, 'function');
  assert.equal(typeof jQuery.fn.rotate, 'function');
  assert.equal(ready.length, 1);
  assert.equal(page.orvane, undefined);

  assert.match(code, /\n\/\/# sourceMappingURL=app\.js\.map\n?$/);
  const parsed = JSON.parse(map);
  assert.equal(parsed.file, 'app.js');
  assert.equal(parsed.sourceRoot, '/webapp/src/');
  assert.deepEqual([...parsed.sources].sort(), modules);
  parsed.sources.forEach((name, i) => assert.equal(parsed.sourcesContent[i], readFileSync(join(SRC, name), 'utf8'), name));
});

test('valid modules bundle as written', bundling, async () => {
  const x = { 'x.js': "export const x = 1;\nexport default function named() { return 'default'; }\n" };
  const cases = [
    ['a comment that reads import.meta', { 'main.js': '// Needs no import.meta: the page knows its address.\nwindow.result = 1;\n' }, 1],
    ['default export and import', { 'main.js': "import named from './x.js';\nwindow.result = named();\n", ...x }, 'default'],
    ['a let export, changed later', {
      'main.js': "import { y, bump } from './y.js';\nbump();\nwindow.result = y;\n",
      'y.js': 'export let y = 1;\nexport function bump() { y++; }\n',
    }, 2],
    ['a re-export', { 'main.js': "import { x } from './again.js';\nwindow.result = x;\n", 'again.js': "export * from './x.js';\n", ...x }, 1],
    ['an indented import', { 'main.js': "  import { x } from './x.js';\nwindow.result = x;\n", ...x }, 1],
    ['an import cycle', {
      'main.js': "import { a } from './a.js';\nwindow.result = a();\n",
      'a.js': "import { b } from './b.js';\nexport function a() { return b(); }\n",
      'b.js': "import { a } from './a.js';\nexport function b() { return a ? 'b' : ''; }\n",
    }, 'b'],
  ];
  for (const [what, files, result] of cases) {
    const { code } = await bundleApp(esbuild, tree(files), 'main.js', 'app.js');
    assert.equal(run(code).result, result, what);
  }
});

test('a module that the entry does not reach stops the build with its path', bundling, async () => {
  const dir = tree({
    'main.js': "import { x } from './x.js';\nwindow.result = x;\n",
    'x.js': 'export const x = 1;\n',
    'forgotten.js': 'export const y = 2;\n',
    'sub/also.js': 'export const z = 3;\n',
  });
  await assert.rejects(bundleApp(esbuild, dir, 'main.js', 'app.js'), /does not reach: forgotten\.js, sub\/also\.js$/);
});

test('the build script takes relative paths as the caller means them, and writes the same files', bundling, () => {
  const script = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'webapp', 'tools', 'bundle.mjs');
  const cwd = dirname(nodeModules);
  const bundle = (modulesArg, outArg) => execFileSync(process.execPath, [script, modulesArg, outArg], { cwd, stdio: 'pipe' });
  const absolute = mkdtempSync(join(tmpdir(), 'orvane-bundle-abs-'));
  const relativeOut = mkdtempSync(join(tmpdir(), 'orvane-bundle-rel-'));
  bundle(nodeModules, absolute);
  bundle(relative(cwd, nodeModules), relative(cwd, relativeOut));
  const files = (dir) => readdirSync(dir, { recursive: true }).filter((name) => statSync(join(dir, name)).isFile()).sort();
  assert.deepEqual(files(relativeOut), files(absolute));
  assert.ok(files(absolute).includes(join('js', 'app.js')));
  for (const name of files(absolute)) {
    assert.ok(readFileSync(join(relativeOut, name)).equals(readFileSync(join(absolute, name))), name);
  }
  for (const dir of [absolute, relativeOut]) rmSync(dir, { recursive: true });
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

test("the program's time reads as its own, labelled with its offset", async () => {
  const { dateTime, serverTimeLabel, utcOffsetName } = await import(pathToFileURL(join(SRC, 'format.js')).href);
  const cases = [[0, 'UTC+0'], [9 * 3600, 'UTC+9'], [-5 * 3600, 'UTC-5'], [19800, 'UTC+5:30'], [-9000, 'UTC-2:30'],
    [20700, 'UTC+5:45']];
  for (const [seconds, name] of cases) assert.equal(utcOffsetName(seconds), name, String(seconds));
  assert.equal(serverTimeLabel(0), 'server time, UTC+0');
  assert.equal(serverTimeLabel(null), 'server time');
  // A time already shifted to the program's zone reads as its UTC fields, whatever the browser's zone.
  assert.equal(dateTime(new Date(Date.UTC(2026, 11, 13, 23, 45, 6)), true), '13 Dec 2026 23:45:06');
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

test("a wheel's notch zooms one level, a fling of notches or a trackpad's a few, never back, whenever the page runs", async () => {
  const { WheelGesture } = await import(pathToFileURL(join(SRC, 'wheelgesture.js')).href);
  const every = (ms, deltas) => deltas.map((delta, i) => ({ delta, at: 1000 + ms * i }));
  const out = (events) => events.map((e) => ({ ...e, delta: -e.delta }));
  // Large events in pairs of one size, then small ones: a fling as some trackpads send it.
  const paired = [];
  for (let px = 120; px >= 50; px -= 10) paired.push(-px, -px);
  for (let i = 0; i < 20; i++) paired.push(-20);
  // A spin of nine notches 16 ms apart, two pairs of them merged into one event each by a busy browser; and the
  // same spin as nine events.
  const merged = every(16, [-120, -120, -120, -240, -120, -120, -240]);
  const unmerged = every(12, Array(9).fill(-120));
  const cases = [
    // (what, events, least and most levels gained)
    ['a notch of 100 pixels', every(0, [-100]), 1, 1],
    ['a notch of 120 pixels out', every(0, [120]), -1, -1],
    ['a notch of three lines', every(0, [-3]).map((e) => ({ ...e, lines: true })), 1, 1],
    ['three notches 200 ms apart', every(200, [-120, -120, -120]), 3, 3],
    ['three notches 400 ms apart', every(400, [-120, -120, -120]), 3, 3],
    ['three notches of a fast spin', every(30, [-100, -100, -100]), 3, 3],
    ['six notches 60 ms apart', every(60, Array(6).fill(-120)), 6, 6],
    ['six notches 60 ms apart out', every(60, Array(6).fill(120)), -6, -6],
    ['six notches of three lines 60 ms apart', every(60, Array(6).fill(-3)).map((e) => ({ ...e, lines: true })), 6, 6],
    ['ten notches 8 ms apart: a free-spinning wheel', every(8, Array(10).fill(-120)), 2, 4],
    ['ten notches 8 ms apart out', every(8, Array(10).fill(120)), -4, -2],
    ['ten notches 16 ms apart out', every(16, Array(10).fill(120)), -4, -2],
    ['a spin with merged notches', merged, 2, 4],
    ['a spin with merged notches out', out(merged), -4, -2],
    ['a spin whose first event holds two notches', every(16, [-240, -120, -120, -120]), 2, 4],
    ['a fling whose large events come in pairs', every(16, paired), 2, 4],
    ['a decaying fling of 60 events', every(16, Array.from({ length: 60 }, (v, n) => -250 * 0.94 ** n)), 2, 4],
    ['a quick swipe of 12 events', every(16, Array.from({ length: 12 }, (v, i) => -90 + 6 * i)), 1.5, 3],
    ['a slow stroke of 20 small steps', every(16, Array(20).fill(-4)), 0.8, 0.8],
  ];
  // The zooms that the map is sent to, from zoom 8 in a map of zooms 1 to 18. The timer that takes held notches may
  // run after every event (a busy page), 50 ms after an event by the events' own clock, or only once the gesture
  // has ended; the map takes each goal after every event, as its frames come.
  const DECIDE_MS = 50;
  function zooms(events, timer) {
    let zoom = 8;
    const seen = [];
    const gesture = new WheelGesture({ zoom: () => zoom, limit: (z) => Math.max(1, Math.min(18, z)) });
    const frame = () => {
      const goal = gesture.take().zoom;
      if (goal !== null) seen.push(zoom = goal);
    };
    events.forEach((e, i) => {
      if (timer === 'clock' && i && e.at - events[i - 1].at >= DECIDE_MS) gesture.settle();
      gesture.wheel(e.delta, !!e.lines, e.at);
      if (timer === 'every') gesture.settle();
      frame();
    });
    gesture.settle();
    frame();
    return seen;
  }
  const gained = (events) => zooms(events, 'end').at(-1) - 8;
  for (const [what, events, least, most] of cases) {
    const way = Math.sign(least);
    for (const timer of ['every', 'clock', 'end']) {
      const seen = zooms(events, timer);
      const levels = seen.at(-1) - 8;
      assert.ok(Math.abs(levels - gained(events)) < 1e-9, `${what}, timer ${timer}: ${levels} levels`);
      assert.ok(levels >= least - 1e-9 && levels <= most + 1e-9, `${what}: ${levels} levels`);
      // Every event goes one way: so does the map, never back.
      seen.forEach((z, i) => assert.ok(way * (z - (i ? seen[i - 1] : 8)) > 0, `${what}, timer ${timer}: ${seen}`));
    }
  }
  // Two notches merged into one event count as two.
  assert.ok(Math.abs(gained(merged) - gained(unmerged)) <= 1, `${gained(merged)} and ${gained(unmerged)} levels`);
  assert.ok(Math.abs(gained(out(merged)) - gained(out(unmerged))) <= 1);
});
