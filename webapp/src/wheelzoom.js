/* Zooming the map with the wheel: a notch of a mouse wheel is one whole level, animated; a trackpad zooms by the
 * distance that its events cover, a little at every frame (WheelGesture tells which). Either way the place under the
 * pointer stays under it. Leaflet's own handler maps the pixels of a notch through a curve and rounds up, which made
 * one notch two levels. */

import { DECIDE_MS, WheelGesture } from './wheelgesture.js';

// The place under the pointer counts as held while the map shows it this near the pointer, in pixels; further, the
// map was moved by other means and the place under the pointer is taken anew.
const ANCHOR_SLOP = 3;

export class WheelZoom {
  // `map`: a Leaflet map made with `scrollWheelZoom: false` and `zoomSnap: 0`.
  constructor(map) {
    this.map = map;
    // The place kept under the pointer: { point (in pixels of the map's container), latLng }. Each step puts the
    // place back under the point, so that rounding to whole pixels at one level does not grow at the next.
    this.anchor = null;
    this.gesture = new WheelGesture({
      zoom: () => this.heading(),
      limit: (zoom) => Math.max(map.getMinZoom(), Math.min(map.getMaxZoom(), zoom)),
    });
    // The timer after which notches held by the gesture are taken, as no other event has followed them.
    this.timer = null;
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
    if (!e.deltaY) return;
    this.anchorAt(this.map.mouseEventToContainerPoint(e));
    this.gesture.wheel(e.deltaY, e.deltaMode !== 0, e.timeStamp || performance.now());
    clearTimeout(this.timer);
    this.timer = null;
    if (this.gesture.waiting) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.gesture.settle();
        this.schedule();
      }, DECIDE_MS);
    }
    this.schedule();
  }

  // The place under the pointer stays the one held while the pointer and the map keep still; else it is taken anew.
  anchorAt(point) {
    const map = this.map, a = this.anchor;
    if (a && a.point.distanceTo(point) <= ANCHOR_SLOP &&
        map.latLngToContainerPoint(a.latLng).distanceTo(point) <= ANCHOR_SLOP) return;
    this.anchor = { point, latLng: map.containerPointToLatLng(point) };
  }

  // The zoom that the map shows or, during an animation, is on its way to.
  heading() {
    if (this.asked !== null) return this.asked;
    return this.map._animatingZoom ? this.map._animateToZoom : this.map.getZoom();
  }

  schedule() {
    if (this.frame || this.gesture.goal === null) return;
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
    const { zoom: to, animate } = this.gesture.take();
    if (to === null || to === map.getZoom()) return;
    if (animate) {
      this.asked = to;
      map.setView(this.centreAt(to), to);
    } else {
      map.setView(this.centreAt(to), to, { animate: false });
    }
  }
}
