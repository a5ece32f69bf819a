/* What the wheel asks of the map's zoom: a notch of a mouse wheel is one whole level; a trackpad zooms by the
 * distance that its events cover, and a quick swipe (or its fling) by less per pixel than a slow move. The events'
 * own time stamps tell them apart, never when the page got round to them, so a busy page tells them as they were
 * made; and a guess that later events prove wrong is taken back for the whole gesture. */

// A wheel event counted in lines or pages is a notch. One in pixels this large may be a notch (100 to 120 pixels
// in most browsers) or a trackpad's fast stroke: a mouse's notches are all of one size, while a trackpad's events
// grow and shrink with the fingers' speed and with its fling.
const NOTCH_PX = 50;
// Events no further apart than this are one gesture: a trackpad's come every frame or two (merged into fewer and
// larger ones when the page is busy).
const RUN_GAP_MS = 100;
// Large events of one size are taken for notches once a gesture holds this many, or once none has followed for
// DECIDE_MS (the caller's timer; a trackpad's next event follows within a frame or two).
const SURE_NOTCHES = 3;
export const DECIDE_MS = 50;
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

export class WheelGesture {
  // `view`: { zoom(): the zoom that the map shows or is on its way to, limit(zoom): the zoom within the map's }.
  constructor(view) {
    this.view = view;
    // The zoom that the wheel leads to, or null: nothing to do; whether to go there animated (a notch's whole
    // level is, a trackpad's steps follow the fingers).
    this.goal = null;
    this.animate = false;
    // The current gesture, or null: { lines, last (time stamp of its last event), from (the zoom it started from),
    // kind ('notch' or 'pad'), size (its notches' pixels), events: [{ delta, at }] while they may be notches, held
    // (how many of the last of them are not yet taken for notches), notched (whether any was), and its stroke one
    // way: sign, px covered, recent: [{ at, px }] within WINDOW_MS }.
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
    let run = this.run;
    if (run && (at - run.last > RUN_GAP_MS || run.lines !== lines)) {
      this.settle();
      run = null;
    }
    if (!run) {
      run = this.run = { lines, last: at, from: this.from(), kind: lines ? 'notch' : null, size: 0, events: [],
        held: 0, notched: false, sign: 0, px: 0, recent: [] };
    }
    run.last = at;
    if (lines) return this.notch(delta);
    const px = Math.abs(delta);
    if (run.kind === null) {
      run.kind = px >= NOTCH_PX ? 'notch' : 'pad';
      run.size = px;
    }
    if (run.kind === 'notch' && px !== run.size) {
      // A trackpad's after all: the whole gesture counts by its distance, in place of the notches taken so far.
      run.kind = 'pad';
      run.held = 0;
      let levels = 0;
      for (const e of run.events) levels += this.stroke(e.delta, e.at);
      run.events = [];
      this.goal = this.view.limit(run.from + levels + this.stroke(delta, at));
      this.animate = this.animate || run.notched;
      return;
    }
    if (run.kind === 'pad') {
      this.goal = this.view.limit(this.from() + this.stroke(delta, at));
      return;
    }
    run.events.push({ delta, at });
    run.held++;
    if (run.events.length >= SURE_NOTCHES) this.settle();
  }

  // No event has followed for DECIDE_MS: the large events held are notches.
  settle() {
    const run = this.run;
    if (!run || !run.held) return;
    for (const e of run.events.slice(-run.held)) this.notch(e.delta);
    run.held = 0;
  }

  // The goal to go to ({ zoom, animate }; zoom null: none), taken.
  take() {
    const goal = { zoom: this.goal, animate: this.animate };
    this.goal = null;
    this.animate = false;
    return goal;
  }

  from() {
    return this.goal !== null ? this.goal : this.view.zoom();
  }

  notch(delta) {
    const from = this.from();
    // From a fraction, the next whole level that way.
    this.goal = this.view.limit(delta < 0 ? Math.floor(from + WHOLE) + 1 : Math.ceil(from - WHOLE) - 1);
    this.animate = true;
    this.run.notched = true;
  }

  // A trackpad's event: the levels that it adds to the gesture's stroke that way. An event moving slowly counts by
  // its pixels; one moving fast, by what it adds to the distance that the stroke has covered.
  stroke(delta, at) {
    const run = this.run, sign = Math.sign(delta), px = Math.abs(delta);
    if (sign !== run.sign) {
      run.sign = sign;
      run.px = 0;
      run.recent = [];
    }
    const recent = run.recent;
    while (recent.length && at - recent[0].at > WINDOW_MS) recent.shift();
    recent.push({ at, px });
    let near = 0;
    for (const r of recent) near += r.px;
    const levels = near <= KNEE_PX ? px / PX_PER_LEVEL : levelsOf(run.px + px) - levelsOf(run.px);
    run.px += px;
    return -sign * levels;
  }
}
