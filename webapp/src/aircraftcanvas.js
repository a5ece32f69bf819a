/* The aircraft on one canvas over the map: each a turned image with its callsign, the callsigns placed so that none
 * overlaps another (labels.js). One DOM marker per aircraft made the browser lay out and paint thousands of nodes
 * on every move of the map; the canvas moves with the map as one picture and is drawn again only when the view
 * settles or an aircraft changes, at most once a frame. Clicks and the pointer are matched to the nearest aircraft
 * drawn (`hit`). Linked into js/markerwithlabel_packed.js after Leaflet itself. */

import { LabelPlacer } from './labels.js';

const L = window.L;

const IMAGES = {
  adsb: '/img/airplane.png',
  mlat: '/img/airplane-mlat.png',
  selected: '/img/airplane-selected.png'
};
const ICON_SIZE = { adsb: 30, mlat: 30, selected: 34 };
// How far from an aircraft's middle a click or the pointer still means it, in CSS pixels.
const HIT_RADIUS = 15;
// Aircraft this far outside the canvas are skipped; nearer ones may show a part of their image or label.
const MARGIN = 80;
const STALE_ALPHA = 0.45;
// The images are turned in steps of this many degrees.
const ANGLE_STEP = 3;
const FONT_FAMILY = '"DejaVu Sans", "Segoe UI", Roboto, Helvetica, Arial, sans-serif';

// The drawing order of the labels: the selected aircraft, the one under the pointer, emergencies, then the rest by
// address, so that the same labels win from one drawing to the next.
function labelRank(a, hovered) {
  if (a.kind === 'selected') return 0;
  if (a.icao === hovered) return 1;
  return a.emergency ? 2 : 3;
}

const AircraftCanvasMethods = {
  options: { padding: 0.1, font: '700 11px ' + FONT_FAMILY, selectedFont: '700 13px ' + FONT_FAMILY,
    labelColour: '#dfe7ef', selectedColour: '#ff5d5d', hoverColour: '#f5b700' },

  initialize(options) {
    L.Renderer.prototype.initialize.call(this, options);
    // By address: { icao, lat, lng, angle, kind ('adsb', 'mlat' or 'selected'), label, stale, emergency }.
    this.aircraft = new Map();
    this.hovered = null;
    // What the last drawing showed, in layer pixels: { icao, x, y, label, box: [x, y, w, h] or null }.
    this.shown = [];
    this.widths = new Map();
    this.frame = null;
    this.sprites = new Map();
    this.images = {};
    for (const kind in IMAGES) {
      const image = new Image();
      image.onload = () => this.redraw();
      image.src = IMAGES[kind];
      this.images[kind] = image;
    }
  },

  // ---------------------------------------------------------------- the aircraft shown

  set(aircraft) {
    this.aircraft.set(aircraft.icao, aircraft);
    this.redraw();
  },

  remove(icao) {
    if (this.aircraft.delete(icao)) this.redraw();
  },

  get(icao) {
    return this.aircraft.get(icao) || null;
  },

  setHovered(icao) {
    if (this.hovered === icao) return;
    this.hovered = icao;
    if (this._container) this._map.getContainer().style.cursor = icao ? 'pointer' : '';
    this.redraw();
  },

  // The address of the aircraft drawn nearest to a point of the map's container, within reach; or null.
  hit(containerPoint) {
    if (!this._map) return null;
    const p = this._map.containerPointToLayerPoint(containerPoint);
    let best = null, bestDistance = HIT_RADIUS * HIT_RADIUS;
    for (const s of this.shown) {
      const dx = s.x - p.x, dy = s.y - p.y, d = dx * dx + dy * dy;
      if (d <= bestDistance) {
        best = s.icao;
        bestDistance = d;
      }
    }
    return best;
  },

  // What the last drawing showed, in pixels of the map's container: [{ icao, lat, lng, x, y, label, box }], where
  // `label` is the callsign drawn (null when it gave way to another) and `box` its box.
  drawn() {
    if (!this._map) return [];
    const offset = this._map.layerPointToContainerPoint([0, 0]);
    return this.shown.map((s) => {
      const a = this.aircraft.get(s.icao);
      return { icao: s.icao, lat: a.lat, lng: a.lng, x: s.x + offset.x, y: s.y + offset.y, label: s.label,
        box: s.box && [s.box[0] + offset.x, s.box[1] + offset.y, s.box[2], s.box[3]] };
    });
  },

  // Draws again at the next frame; changes within one frame cost one drawing.
  redraw() {
    if (!this._map || this.frame) return;
    this.frame = L.Util.requestAnimFrame(() => {
      this.frame = null;
      this.draw();
    });
  },

  // ---------------------------------------------------------------- Leaflet's renderer hooks

  _initContainer() {
    const canvas = this._container = document.createElement('canvas');
    canvas.className = 'orv-aircraft-canvas';
    this._ctx = canvas.getContext('2d');
  },

  _destroyContainer() {
    L.Util.cancelAnimFrame(this.frame);
    this.frame = null;
    L.DomUtil.remove(this._container);
    delete this._ctx;
    delete this._container;
  },

  _updatePaths() {},

  // The view settled: the canvas covers it again (with the padding) and is drawn at once.
  _update() {
    if (this._map._animatingZoom && this._bounds) return;
    L.Renderer.prototype._update.call(this);
    const size = this._bounds.getSize();
    const ratio = window.devicePixelRatio || 1;
    L.DomUtil.setPosition(this._container, this._bounds.min);
    const width = Math.round(size.x * ratio), height = Math.round(size.y * ratio);
    // Setting a canvas's size, even to the same, makes it a new bitmap: keep the one held (draw clears it).
    if (this._container.width !== width || this._container.height !== height) {
      this._container.width = width;
      this._container.height = height;
    }
    this._container.style.width = size.x + 'px';
    this._container.style.height = size.y + 'px';
    this.ratio = ratio;
    this.draw();
  },

  // ---------------------------------------------------------------- drawing

  // The width of a callsign in a font, measured once: by font, then by text (a key joining the two would be a new
  // string for every label of every drawing).
  labelWidth(ctx, font, text) {
    let widths = this.widths.get(font);
    if (!widths) this.widths.set(font, widths = new Map());
    let width = widths.get(text);
    if (width === undefined) {
      ctx.font = font;
      width = Math.ceil(ctx.measureText(text).width);
      if (widths.size > 20000) widths.clear();
      widths.set(text, width);
    }
    return width;
  },

  draw() {
    const ctx = this._ctx;
    if (!ctx || !this._bounds) return;
    const map = this._map, min = this._bounds.min, size = this._bounds.getSize(), ratio = this.ratio;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this._container.width, this._container.height);
    const list = [];
    for (const a of this.aircraft.values()) {
      const p = map.latLngToLayerPoint([a.lat, a.lng]);
      const x = p.x - min.x, y = p.y - min.y;
      if (x < -MARGIN || y < -MARGIN || x > size.x + MARGIN || y > size.y + MARGIN) continue;
      list.push({ a, x, y, rank: labelRank(a, this.hovered), label: null, box: null });
    }
    list.sort((p, q) => p.rank - q.rank || (p.a.icao < q.a.icao ? -1 : p.a.icao > q.a.icao ? 1 : 0));

    const placer = new LabelPlacer();
    for (const item of list) {
      const text = item.a.label;
      if (!text) continue;
      const font = item.a.kind === 'selected' ? this.options.selectedFont : this.options.font;
      const width = this.labelWidth(ctx, font, text) + 4, height = item.a.kind === 'selected' ? 17 : 15;
      const half = ICON_SIZE[item.a.kind] / 2;
      item.box = placer.place([
        [item.x + half - 2, item.y - height / 2, width, height],
        [item.x - half + 2 - width, item.y - height / 2, width, height]
      ]);
      if (item.box) item.label = text;
    }

    // Images first, the most important on top, then the labels above every image.
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    for (let i = list.length - 1; i >= 0; i--) this.drawImage(ctx, list[i]);
    ctx.textBaseline = 'middle';
    ctx.lineJoin = 'round';
    ctx.lineWidth = 3;
    ctx.strokeStyle = 'rgba(0, 0, 0, 0.85)';
    for (const item of list) {
      if (!item.box) continue;
      const selected = item.a.kind === 'selected';
      ctx.globalAlpha = item.a.stale ? STALE_ALPHA : 1;
      ctx.font = selected ? this.options.selectedFont : this.options.font;
      ctx.fillStyle = selected ? this.options.selectedColour
        : item.a.icao === this.hovered ? this.options.hoverColour : this.options.labelColour;
      const tx = item.box[0] + 2, ty = item.box[1] + item.box[3] / 2;
      ctx.strokeText(item.label, tx, ty);
      ctx.fillText(item.label, tx, ty);
    }
    ctx.globalAlpha = 1;
    this.shown = list.map((item) => ({ icao: item.a.icao, x: item.x + min.x, y: item.y + min.y, label: item.label,
      box: item.box && [item.box[0] + min.x, item.box[1] + min.y, item.box[2], item.box[3]] }));
  },

  drawImage(ctx, item) {
    const a = item.a, side = ICON_SIZE[a.kind];
    ctx.globalAlpha = a.stale ? STALE_ALPHA : 1;
    if (a.icao === this.hovered) {
      ctx.strokeStyle = this.options.hoverColour;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(item.x, item.y, side / 2 + 2, 0, 2 * Math.PI);
      ctx.stroke();
    }
    const sprite = this.sprite(a.kind, a.angle);
    if (sprite) ctx.drawImage(sprite, item.x - sprite.side / 2, item.y - sprite.side / 2, sprite.side, sprite.side);
  },

  // The aircraft image turned to the angle (in steps), made once: a plain copy costs a fraction of a turned one,
  // which counts with thousands of aircraft.
  sprite(kind, angle) {
    const image = this.images[kind];
    if (!image.complete || !image.naturalWidth) return null;
    const step = Math.round(((angle || 0) % 360 + 360) % 360 / ANGLE_STEP) % (360 / ANGLE_STEP);
    const key = kind + step, ratio = this.ratio;
    let sprite = this.sprites.get(key);
    if (!sprite || sprite.ratio !== ratio) {
      const side = ICON_SIZE[kind], pixels = Math.ceil(side * ratio);
      sprite = document.createElement('canvas');
      sprite.width = sprite.height = pixels;
      sprite.side = side;
      sprite.ratio = ratio;
      const c = sprite.getContext('2d');
      c.translate(pixels / 2, pixels / 2);
      c.rotate(step * ANGLE_STEP * Math.PI / 180);
      c.drawImage(image, -pixels / 2, -pixels / 2, pixels, pixels);
      this.sprites.set(key, sprite);
    }
    return sprite;
  }
};

let AircraftCanvas = null;

// The layer (a Leaflet renderer of our own); options as L.Renderer's (padding, pane).
export function aircraftCanvas(options) {
  if (!AircraftCanvas) AircraftCanvas = L.Renderer.extend(AircraftCanvasMethods);
  return new AircraftCanvas(options);
}
