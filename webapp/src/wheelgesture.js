/* What the wheel asks of the map's zoom: a notch of a mouse wheel is one whole level, while notches that come faster
 * than a hand turns a notched wheel (a free-spinning wheel flicked) are a fling and zoom a few levels however many
 * they are; a trackpad zooms by the distance that its events cover, and a quick swipe (or its fling) by less per
 * pixel than a slow move. The events' own time stamps decide, never when the page got round to them, so a busy page
 * counts them as they were made. A gesture only ever zooms its own way: a guess that later events prove wrong is
 * outgrown, never taken back. */

// A wheel event counted in lines or pages is a notch (or several, merged). One in pixels this large may be a notch
// (100 to 120 pixels in most browsers) or a trackpad's fast stroke: a mouse's notches are all of one size, or a
// whole multiple of it where a busy browser merged some into one event, while a trackpad's events grow and shrink
// with the fingers' speed and with its fling.
const NOTCH_PX = 50;
// How near to a whole multiple of the notch an event must be, as a share of the notch.
const NOTCH_SLACK = 0.01;
// Events no further apart than this are one gesture: a trackpad's come every frame or two (merged into fewer and
// larger ones when the page is busy).
const RUN_GAP_MS = 100;
// Large events of one size are taken for notches once a gesture holds this many, or once none has followed for
// DECIDE_MS (the caller's timer; a trackpad's next event follows within a frame or two).
const SURE_NOTCHES = 3;
export const DECIDE_MS = 50;
// A hand turning a notched wheel leaves at least this long between notches: closer ones are a fling, whose first
// FLING_WHOLE notches are whole levels and whose further ones add LEVELS_PER_DOUBLING with each doubling.
const SPIN_MS = 50;
const FLING_WHOLE = 3;
// A trackpad's pixels that make one level, while it moves slowly: no more than KNEE_PX within WINDOW_MS.
const PX_PER_LEVEL = 100;
const KNEE_PX = 80;
const WINDOW_MS = 300;
// Beyond KNEE_PX the distance that a gesture covers fast counts for less and less: each doubling of it adds this
// many levels, so that a swipe of some hundred pixels zooms two or three levels and a long fling four at most.
const LEVELS_PER_DOUBLING = 0.5;
// Below this a zoom counts as whole (zooms are added up in floating point).
const WHOLE = 1e-6;

// The levels that a trackpad's distance makes when covered fast.
function levelsOf(px) {
  const knee = KNEE_PX / PX_PER_LEVEL;
  return px <= KNEE_PX ? px / PX_PER_LEVEL : knee + LEVELS_PER_DOUBLING * Math.log2(px / KNEE_PX);
}

// The levels of n notches that came close together.
function flingLevels(n) {
  return n <= FLING_WHOLE ? n : FLING_WHOLE + LEVELS_PER_DOUBLING * Math.log2(n / FLING_WHOLE);
}

// How many notches of `size` an event of `px` holds, or 0 when it is no whole multiple of them.
function notchesIn(px, size) {
  const n = Math.round(px / size);
  return n >= 1 && Math.abs(px - n * size) <= NOTCH_SLACK * size ? n : 0;
}

export class WheelGesture {
  // `view`: { zoom(): the zoom that the map shows or is on its way to, limit(zoom): the zoom within the map's }.
  constructor(view) {
    this.view = view;
    // The zoom that the wheel leads to, or null: nothing to do; whether to go there animated (a notch's whole
    // level is, a trackpad's steps follow the fingers).
    this.goal = null;
    this.animate = false;
    // The current gesture, one way, or null: { lines, sign, last (time stamp of its last event), from (the zoom it
    // started from), reached (the furthest zoom it has asked for), kind ('notch' or 'pad'), size (one notch's
    // pixels or lines), events: [{ px, at }] while they are notches, held (how many of the last of them are not yet taken for notches),
    // and a trackpad's stroke: px covered, recent: [{ at, px }] within WINDOW_MS, levels }.
    this.run = null;
  }

  // Whether notches wait for DECIDE_MS without an event (then settle()).
  get waiting() {
    return !!(this.run && this.run.held);
  }

  // One wheel event: `delta` in pixels (or lines or pages when `lines`), positive away from the user (out); `at`,
  // its time stamp in ms.
  wheel(delta, lines, at) {
    if (!delta) return;
    const sign = Math.sign(delta), px = Math.abs(delta);
    let run = this.run, turned = false;
    if (run && (at - run.last > RUN_GAP_MS || run.lines !== lines || run.sign !== sign)) {
      this.settle();
      // A trackpad turning back goes on as a trackpad, from where it got to.
      turned = at - run.last <= RUN_GAP_MS && run.lines === lines && run.kind === 'pad';
      run = null;
    }
    if (!run) run = this.start(lines, sign, lines ? 'notch' : turned ? 'pad' : null);
    run.last = at;
    if (run.kind === null) {
      run.kind = px >= NOTCH_PX ? 'notch' : 'pad';
      run.size = px;
    }
    if (run.kind === 'pad') {
      this.stroke(px, at);
      this.toward(run.from - sign * run.levels, false);
      return;
    }
    run.events.push({ px, at });
    if (!lines && !this.fitsNotches(px)) {
      // A trackpad's after all: from here the whole gesture counts by its distance, once that goes further than
      // the notches taken so far.
      run.kind = 'pad';
      run.held = 0;
      for (const e of run.events) this.stroke(e.px, e.at);
      run.events = [];
      this.toward(run.from - sign * run.levels, run.notched);
      return;
    }
    if (lines) {
      if (!run.size || px < run.size) run.size = px;
      return this.notches(run.events.length);
    }
    run.held++;
    if (run.events.length >= SURE_NOTCHES) this.settle();
  }

  // No event has followed for DECIDE_MS: the large events held are notches.
  settle() {
    const run = this.run;
    if (!run || !run.held) return;
    run.held = 0;
    this.notches(run.events.length);
  }

  // The goal to go to ({ zoom, animate }; zoom null: none), taken.
  take() {
    const goal = { zoom: this.goal, animate: this.animate };
    this.goal = null;
    this.animate = false;
    return goal;
  }

  start(lines, sign, kind) {
    const from = this.goal !== null ? this.goal : this.view.zoom();
    this.run = { lines, sign, last: 0, from, reached: from, kind, size: 0, events: [], held: 0, notched: false,
      px: 0, recent: [], levels: 0 };
    return this.run;
  }

  // Whether a large event is one notch or a few merged; a smaller notch than any before counts the earlier events
  // anew, by as many of it as they hold.
  fitsNotches(px) {
    const run = this.run;
    if (px < NOTCH_PX) return false;
    if (notchesIn(px, run.size)) return true;
    if (px < run.size && run.events.every((e) => notchesIn(e.px, px))) {
      run.size = px;
      return true;
    }
    return false;
  }

  // The first `count` events of the gesture as notches: a whole level each, but for those that came faster than a
  // hand turns the wheel, which count as a fling. From a fraction, the first notch goes to the next whole level.
  notches(count) {
    const run = this.run;
    let levels = 0, fling = 0;
    for (let i = 0; i < count; i++) {
      const e = run.events[i];
      if (i && e.at - run.events[i - 1].at < SPIN_MS) {
        levels -= flingLevels(fling);
      } else {
        fling = 0;
      }
      fling += notchesIn(e.px, run.size) || 1;
      levels += flingLevels(fling);
    }
    const whole = run.sign < 0 ? Math.floor(run.from + WHOLE) : Math.ceil(run.from - WHOLE);
    run.notched = true;
    this.toward(whole - run.sign * levels, true);
  }

  // Asks for a zoom when it lies further the gesture's way than any asked for before; the gesture never turns back.
  toward(zoom, animate) {
    const run = this.run;
    zoom = this.view.limit(zoom);
    if (-run.sign * (zoom - run.reached) <= WHOLE) return;
    run.reached = this.goal = zoom;
    this.animate = this.animate || animate;
  }

  // A trackpad's event: adds to the levels of the gesture's stroke. An event moving slowly counts by its pixels;
  // one moving fast, by what it adds to the distance that the stroke has covered.
  stroke(px, at) {
    const run = this.run, recent = run.recent;
    while (recent.length && at - recent[0].at > WINDOW_MS) recent.shift();
    recent.push({ at, px });
    let near = 0;
    for (const r of recent) near += r.px;
    run.levels += near <= KNEE_PX ? px / PX_PER_LEVEL : levelsOf(run.px + px) - levelsOf(run.px);
    run.px += px;
  }
}
