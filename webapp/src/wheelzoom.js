/* Zooming the map with the wheel: a notch of a mouse wheel is one whole level, animated; a trackpad zooms by the
 * distance that its events cover, a little at every frame, and a quick swipe (or its fling) by less per pixel than a
 * slow move. Either way the place under the pointer stays under it. Leaflet's own handler maps the pixels of a notch
 * through a curve and rounds up, which made one notch two levels. */

// A wheel event counted in lines or pages is a notch. One in pixels this large may be a notch (100 to 120 pixels
// in most browsers) or a trackpad's fast stroke: a notch comes alone, or after notches of the same size.
const NOTCH_PX = 50;
// How long a large event waits for the next one to tell which it is: a trackpad's follows within a frame or two.
const DECIDE_MS = 50;
// A pause this long ends a run of events: what comes next may be the other kind.
const RUN_GAP_MS = 100;
// A trackpad's pixels that make one level, while it moves slowly.
const PX_PER_LEVEL = 100;
// The pixels covered within WINDOW_MS beyond KNEE_PX count for less and less (a logarithm of the distance), so that a
// swipe of some hundred pixels in a fraction of a second zooms two or three levels, not six.
const KNEE_PX = 80;
const WINDOW_MS = 300;
// Below this a zoom counts as whole (zooms are added up in floating point).
const WHOLE = 1e-6;
// The place under the pointer counts as held while the map shows it this near the pointer, in pixels; further, the
// map was moved by other means and the place under the pointer is taken anew.
const ANCHOR_SLOP = 3;

// The levels that a trackpad's distance makes, covered within WINDOW_MS.
function levelsOf(px) {
  const knee = KNEE_PX / PX_PER_LEVEL;
  return px <= KNEE_PX ? px / PX_PER_LEVEL : knee * (1 + Math.log(px / KNEE_PX));
}

export class WheelZoom {
  // `map`: a Leaflet map made with `scrollWheelZoom: false` and `zoomSnap: 0`.
  constructor(map) {
    this.map = map;
    // The place kept under the pointer: { point (in pixels of the map's container), latLng }. Each step puts the
    // place back under the point, so that rounding to whole pixels at one level does not grow at the next.
    this.anchor = null;
    // The whole level that the notches so far lead to, or null; the trackpad's fraction still to apply.
    this.target = null;
    this.fraction = 0;
    // The kind of the current run of events ('notch' or 'pad', null: none yet) and the size of its notches; when
    // its last event came (the event's time stamp).
    this.run = null;
    this.notchPx = 0;
    this.lastAt = -Infinity;
    // A large event waiting to be told a notch or a trackpad's: { delta, at, timer }.
    this.held = null;
    // A trackpad's recent events, one way: [{ at, px }], within WINDOW_MS.
    this.recent = [];
    this.recentSign = 0;
    // The level of the animation asked for, until it ends: Leaflet starts it only at the next frame.
    this.asked = null;
    this.frame = null;
    map.getContainer().addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    // A notch that came during an animation goes on from where it ends.
    map.on('zoomend', () => {
      this.asked = null;
      this.schedule();
    });
  }

  onWheel(e) {
    e.preventDefault();
    const delta = e.deltaY;
    if (!delta) return;
    this.anchorAt(this.map.mouseEventToContainerPoint(e));
    const at = e.timeStamp || performance.now();
    if (at - this.lastAt > RUN_GAP_MS) this.run = null;
    this.lastAt = at;
    if (e.deltaMode !== 0) {
      this.decide();
      this.run = 'notch';
      this.notchPx = 0;
      this.notch(delta);
      return;
    }
    const px = Math.abs(delta);
    if (this.held) this.decide(px === Math.abs(this.held.delta) ? 'notch' : 'pad');
    if (this.run === 'pad') return this.pad(delta, at);
    if (this.run === 'notch' && px === this.notchPx) return this.notch(delta);
    if (px < NOTCH_PX) {
      this.run = 'pad';
      return this.pad(delta, at);
    }
    this.held = { delta, at, timer: setTimeout(() => this.decide('notch'), DECIDE_MS) };
  }

  // The held event is a notch or a trackpad's (`kind`; none given: the notch it would be alone).
  decide(kind) {
    const held = this.held;
    if (!held) return;
    this.held = null;
    clearTimeout(held.timer);
    this.run = kind || 'notch';
    if (this.run === 'notch') {
      this.notchPx = Math.abs(held.delta);
      this.notch(held.delta);
    } else {
      this.pad(held.delta, held.at);
    }
  }

  // The place under the pointer stays the one held while the pointer and the map keep still; else it is taken anew.
  anchorAt(point) {
    const map = this.map, a = this.anchor;
    if (a && a.point.distanceTo(point) <= ANCHOR_SLOP &&
        map.latLngToContainerPoint(a.latLng).distanceTo(point) <= ANCHOR_SLOP) return;
    this.anchor = { point, latLng: map.containerPointToLatLng(point) };
  }

  notch(delta) {
    const from = this.target !== null ? this.target : this.heading();
    // From a fraction, the next whole level that way.
    this.target = this.limit(delta < 0 ? Math.floor(from + WHOLE) + 1 : Math.ceil(from - WHOLE) - 1);
    this.schedule();
  }

  // A trackpad's event: the levels that it adds to the distance covered just before it, that way.
  pad(delta, at) {
    const sign = Math.sign(delta);
    if (sign !== this.recentSign) this.recent = [];
    this.recentSign = sign;
    while (this.recent.length && at - this.recent[0].at > WINDOW_MS) this.recent.shift();
    let before = 0;
    for (const r of this.recent) before += r.px;
    const px = Math.abs(delta);
    this.recent.push({ at, px });
    this.fraction -= sign * (levelsOf(before + px) - levelsOf(before));
    this.schedule();
  }

  // The zoom that the map shows or, during an animation, is on its way to.
  heading() {
    if (this.asked !== null) return this.asked;
    return this.map._animatingZoom ? this.map._animateToZoom : this.map.getZoom();
  }

  limit(zoom) {
    return Math.max(this.map.getMinZoom(), Math.min(this.map.getMaxZoom(), zoom));
  }

  schedule() {
    if (this.frame || (this.target === null && !this.fraction)) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      this.step();
    });
  }

  // The centre that shows the held place under the pointer at the zoom.
  centreAt(zoom) {
    const map = this.map, a = this.anchor;
    const offset = a.point.subtract(map.getSize().divideBy(2));
    return map.unproject(map.project(a.latLng, zoom).subtract(offset), zoom);
  }

  step() {
    const map = this.map;
    // The next step waits for the running animation's end ('zoomend').
    if (map._animatingZoom || this.asked !== null) return;
    const zoom = map.getZoom();
    if (this.target !== null) {
      const to = this.limit(this.target + this.fraction);
      this.target = null;
      this.fraction = 0;
      if (to === zoom) return;
      this.asked = to;
      map.setView(this.centreAt(to), to);
    } else if (this.fraction) {
      const to = this.limit(zoom + this.fraction);
      this.fraction = 0;
      if (to !== zoom) map.setView(this.centreAt(to), to, { animate: false });
    }
  }
}
