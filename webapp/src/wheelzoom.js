/* Zooming the map with the wheel: a notch of a mouse wheel is one whole level, animated; the finer steps of a
 * trackpad zoom by fractions, a little at every frame. Either way the point under the pointer stays put. Leaflet's
 * own handler maps the pixels of a notch through a curve and rounds up, which made one notch two levels. */

// A wheel event this large, or one counted in lines or pages, is a notch of a mouse wheel (100 to 120 pixels in
// most browsers); a trackpad sends many smaller ones.
const NOTCH_PX = 50;
// A trackpad's pixels that make one level.
const PX_PER_LEVEL = 100;
// Below this a zoom counts as whole (zooms are added up in floating point).
const WHOLE = 1e-6;

export class WheelZoom {
  // `map`: a Leaflet map made with `scrollWheelZoom: false` and `zoomSnap: 0`.
  constructor(map) {
    this.map = map;
    // Where the pointer was, in pixels of the map's container.
    this.point = null;
    // The whole level that the notches so far lead to, or null; the trackpad's fraction still to apply.
    this.target = null;
    this.fraction = 0;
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
    this.point = this.map.mouseEventToContainerPoint(e);
    if (e.deltaMode !== 0 || Math.abs(delta) >= NOTCH_PX) {
      const from = this.target !== null ? this.target : this.heading();
      // From a fraction, the next whole level that way.
      this.target = this.limit(delta < 0 ? Math.floor(from + WHOLE) + 1 : Math.ceil(from - WHOLE) - 1);
    } else {
      this.fraction -= delta / PX_PER_LEVEL;
    }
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
      map.setZoomAround(this.point, to);
    } else if (this.fraction) {
      const to = this.limit(zoom + this.fraction);
      this.fraction = 0;
      if (to !== zoom) map.setZoomAround(this.point, to, { animate: false });
    }
  }
}
