// Drives Debian's headless Chromium for the browser tests through playwright-core (never a downloaded browser).
// Reads one JSON command per line on stdin and answers one JSON line on stdout:
//   {"op": "open", "url": ..., "user": ..., "password": ..., "width": ..., "height": ..., "scale": ..., "locale": ...,
//    "touch": ..., "timezone": ..., "profile": ...}            a new page (and context) at the URL; with touch true,
//                                                              a phone's: a touch screen, a mobile viewport;
//                                                              `timezone` is the page's (an IANA name); `profile`, a
//                                                              folder: a browser of its own keeps its profile there,
//                                                              HTTP cache included, for the next open of the same folder
//   {"op": "eval", "js": "async () => ..."}                    the value of the function in the page
//   {"op": "reload"}                                           the same page again, cookies kept
//   {"op": "click" | "hover", "selector": ...}, {"op": "fill", "selector": ..., "value": ...}
//   {"op": "press", "selector": ..., "key": ...}              the element focused, and a key pressed on it
//   {"op": "mouse", "action": "move" | "click", "x": ..., "y": ..., "hold": ms}
//                                                              the pointer at a point of the page; a click holds
//                                                              the button down `hold` ms (default 0)
//   {"op": "mouse", "action": "down" | "up"}                   the button pressed or released where the pointer is
//   {"op": "wheel", "x": ..., "y": ..., "dy": ...}             one wheel event of dy pixels with the pointer there
//   {"op": "wheels", "x": ..., "y": ..., "dys": [...], "ms": ...}  wheel events of dy pixels, one each `ms` (so
//                                                                stamped, and so sent as far as the machine keeps
//                                                                up), the pointer still there; answers the times
//                                                                between them as sent, in ms
//   {"op": "drag", "from": [x, y], "to": [x, y], "moves": n, "ms": ...}  a held-button drag of n moves spread over
//                                                                      ms; answers the milliseconds it took
//   {"op": "touch", "x": ..., "y": ..., "hold": ms, "to": [x, y]}  a finger down at the point, moved to `to` (if
//                                                                given) in five steps, lifted `hold` ms after it
//                                                                went down
//   {"op": "longpress", "x": ..., "y": ..., "hold": ms}      a finger held still at the point, through the browser's
//                                                              own gestures: no click follows a long press
//   {"op": "screenshot", "path": ...}, {"op": "viewport", "width": ..., "height": ...}
//   {"op": "events"}   console errors, page errors, failed requests and the bodies of POST /json, since last asked
//   {"op": "close"}
// Usage: node webapp_browser.mjs NODE_MODULES_DIR
import { createInterface } from 'node:readline';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';

const modules = process.argv[2];
const require = createRequire(import.meta.url);
const { chromium } = require(`${modules}/playwright-core`);
const executablePath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => existsSync(p));
const args = ['--no-sandbox', '--disable-gpu-compositing', '--enable-precise-memory-info'];
const browser = await chromium.launch({ executablePath, headless: true, args });

let context = null;
let page = null;
let cdp = null;
let events = { errors: [], failed: [], posts: [], statuses: [] };

async function open({ url, user, password, width, height, scale, locale, touch, timezone, profile }) {
  if (context) await context.close();
  const options = {
    viewport: { width: width || 1600, height: height || 900 }, deviceScaleFactor: scale || 1, locale,
    hasTouch: !!touch, isMobile: !!touch,
    timezoneId: timezone, httpCredentials: user ? { username: user, password } : undefined,
  };
  if (profile) {
    // Routing would turn the HTTP cache off: anything but loopback goes to a proxy that is not there instead.
    context = await chromium.launchPersistentContext(profile, {
      ...options, executablePath, headless: true, args: [...args, '--proxy-server=http://127.0.0.1:9'],
    });
    page = context.pages()[0] || await context.newPage();
  } else {
    context = await browser.newContext(options);
    // The page may only reach the program under test: anything else fails as if the machine were offline.
    await context.route((u) => u.hostname !== '127.0.0.1', (route) => route.abort('internetdisconnected'));
    page = await context.newPage();
  }
  cdp = null;
  page.on('console', (m) => { if (m.type() === 'error') events.errors.push(m.text()); });
  page.on('pageerror', (e) => events.errors.push(String(e)));
  page.on('requestfailed', (r) => events.failed.push(`${r.url()} ${r.failure() ? r.failure().errorText : ''}`));
  page.on('request', (r) => { if (r.method() === 'POST') events.posts.push(r.postData()); });
  page.on('response', (r) => { if (r.status() >= 400) events.statuses.push(`${r.status()} ${r.url()}`); });
  const response = await page.goto(url, { waitUntil: 'load' });
  return response ? response.status() : null;
}

async function run(cmd) {
  switch (cmd.op) {
    case 'open': return open(cmd);
    case 'eval': return page.evaluate(`(${cmd.js})()`);
    case 'click': return page.click(cmd.selector, { timeout: 10000 });
    case 'hover': return page.hover(cmd.selector, { timeout: 10000 });
    case 'fill': return page.fill(cmd.selector, cmd.value, { timeout: 10000 });
    case 'press': return page.press(cmd.selector, cmd.key, { timeout: 10000 });
    case 'mouse':
      if (cmd.action === 'down') return page.mouse.down();
      if (cmd.action === 'up') return page.mouse.up();
      return cmd.action === 'click' ? page.mouse.click(cmd.x, cmd.y, { delay: cmd.hold || 0 })
        : page.mouse.move(cmd.x, cmd.y);
    case 'wheel':
      await page.mouse.move(cmd.x, cmd.y);
      return page.mouse.wheel(0, cmd.dy);
    case 'wheels': {
      await page.mouse.move(cmd.x, cmd.y);
      if (!cdp) cdp = await context.newCDPSession(page);
      const begin = Date.now(), gaps = [];
      let last = begin;
      for (let i = 0; i < cmd.dys.length; i++) {
        const due = begin + cmd.ms * i;
        if (Date.now() < due) await page.waitForTimeout(due - Date.now());
        const now = Date.now();
        if (i) gaps.push(now - last);
        last = now;
        await cdp.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x: cmd.x, y: cmd.y, deltaX: 0,
          deltaY: cmd.dys[i], timestamp: (begin + cmd.ms * i) / 1000 });
      }
      return gaps;
    }
    case 'touch': {
      if (!cdp) cdp = await context.newCDPSession(page);
      const begin = Date.now();
      const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
      await touch('touchStart', [{ x: cmd.x, y: cmd.y }]);
      if (cmd.to) {
        for (let i = 1; i <= 5; i++) {
          const x = cmd.x + ((cmd.to[0] - cmd.x) * i) / 5, y = cmd.y + ((cmd.to[1] - cmd.y) * i) / 5;
          await touch('touchMove', [{ x, y }]);
        }
      }
      const due = begin + (cmd.hold || 0);
      if (Date.now() < due) await page.waitForTimeout(due - Date.now());
      return touch('touchEnd', []);
    }
    case 'longpress':
      if (!cdp) cdp = await context.newCDPSession(page);
      return cdp.send('Input.synthesizeTapGesture', { x: cmd.x, y: cmd.y, duration: cmd.hold, tapCount: 1,
        gestureSourceType: 'touch' });
    case 'drag': {
      const begin = Date.now();
      await page.mouse.move(cmd.from[0], cmd.from[1]);
      await page.mouse.down();
      for (let i = 1; i <= cmd.moves; i++) {
        const due = begin + (cmd.ms * i) / cmd.moves;
        const x = cmd.from[0] + ((cmd.to[0] - cmd.from[0]) * i) / cmd.moves;
        const y = cmd.from[1] + ((cmd.to[1] - cmd.from[1]) * i) / cmd.moves;
        await page.mouse.move(x, y);
        if (Date.now() < due) await page.waitForTimeout(due - Date.now());
      }
      await page.mouse.up();
      // Done when the page has painted the frame after the drag.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return Date.now() - begin;
    }
    case 'reload': return page.reload({ waitUntil: 'load' }).then((r) => (r ? r.status() : null));
    case 'viewport': return page.setViewportSize({ width: cmd.width, height: cmd.height });
    case 'screenshot':
      // Software raster may trail the first capture on a busy machine: the second one is the picture kept.
      for (let i = 0; i < 2; i++) {
        await page.screenshot({ path: cmd.path, fullPage: !!cmd.fullPage });
        await page.waitForTimeout(500);
      }
      return page.screenshot({ path: cmd.path, fullPage: !!cmd.fullPage }).then(() => cmd.path);
    case 'events': {
      const out = events;
      events = { errors: [], failed: [], posts: [], statuses: [] };
      return out;
    }
    case 'close':
      // A profile's browser is a process of its own.
      if (context) await context.close();
      await browser.close();
      process.exit(0);
  }
  throw new Error(`unknown op ${cmd.op}`);
}

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const cmd = JSON.parse(line);
  try {
    const value = await run(cmd);
    process.stdout.write(JSON.stringify({ ok: true, value: value === undefined ? null : value }) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) }) + '\n');
  }
}
await browser.close();
