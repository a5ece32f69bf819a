/* The aircraft on one canvas over the map: each a turned image with its callsign, the callsigns placed so that none
 * overlaps another (labels.js). One DOM marker per aircraft made the browser lay out and paint thousands of nodes
 * on every move of the map; the canvas moves with the map as one picture and is drawn again only when the view
 * settles or an aircraft changes, at most once a frame. Clicks and the pointer are matched to the nearest aircraft
 * drawn (`hit`). */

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

// The plane within its image leaves this rim free, in pixels: a label may touch its own aircraft's image there.
const ICON_RIM = 2;
// The room that a label needs around it to be shown anew, in pixels; one shown already needs none.
const NEW_LABEL_CLEARANCE = 6;
// A label that went away comes back no sooner than this, in milliseconds, whatever room opens for it.
const LABEL_REST_MS = 5000;

// The places of a label about its aircraft at x, y, best first: right, left, then above and below on either side.
// `half`: half the side of the aircraft's image; width and height: the label's.
function labelPlaces(x, y, half, width, height) {
  const beside = y - height / 2, above = y - half - height, below = y + half, shift = half / 2;
  return [[x + half, beside, width, height], [x - half - width, beside, width, height],
    [x + shift, above, width, height], [x + shift, below, width, height],
    [x - shift - width, above, width, height], [x - shift - width, below, width, height]];
}
const ALL_PLACES = [0, 1, 2, 3, 4, 5];

// The room that a new label needs: its box with NEW_LABEL_CLEARANCE around it, and against the other aircraft's
// images but on its own aircraft's side (`place`; -1: every side), where an aircraft beside its own would block
// every place.
function labelRoom(box, place) {
  const c = NEW_LABEL_CLEARANCE;
  const left = place === 0 ? 0 : c, right = place === 1 ? 0 : c;
  const top = place === 3 || place === 5 ? 0 : c, bottom = place === 2 || place === 4 ? 0 : c;
  return [box[0] - left, box[1] - top, box[2] + left + right, box[3] + top + bottom];
}

// The drawing order of the labels: the selected aircraft, the one under the pointer, emergencies, the labels that the
// last drawing showed (a label stays while its place is free, rather than giving way to one before it that moved),
// then the rest by address, so that the same labels win from one drawing to the next.
function labelRank(a, hovered, labelled) {
  if (a.kind === 'selected') return 0;
  if (a.icao === hovered) return 1;
  if (a.emergency) return 2;
  return labelled.has(a.icao) ? 3 : 4;
}

const AircraftCanvasMethods = {
  // covered: a function answering the boxes of the map that panels cover, in pixels of the map's container
  // ([x, y, width, height]); no label is placed there.
  options: { padding: 0.1, covered: null, font: '700 11px ' + FONT_FAMILY, selectedFont: '700 13px ' + FONT_FAMILY,
    labelColour: '#dfe7ef', selectedColour: '#ff5d5d', hoverColour: '#f5b700' },

  initialize(options) {
    L.Renderer.prototype.initialize.call(this, options);
    // By address: { icao, lat, lng, angle, kind ('adsb', 'mlat' or 'selected'), label, stale, emergency }.
    this.aircraft = new Map();
    this.hovered = null;
    // What the last drawing showed, in layer pixels: { icao, x, y, label, box: [x, y, w, h] or null }.
    this.shown = [];
    // The place of each label that the last drawing showed (an index of labelPlaces), by address.
    this.labelled = new Map();
    // Until when (performance.now()) a label that went away stays away, by address; the zoom they went at.
    this.gone = new Map();
    this.labelZoom = null;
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
  // `label` is the callsign drawn (null when it gave way to another) and `box` its box. An aircraft removed since
  // is left out: the next frame no longer draws it.
  drawn() {
    if (!this._map) return [];
    const offset = this._map.layerPointToContainerPoint([0, 0]);
    return this.shown.filter((s) => this.aircraft.has(s.icao)).map((s) => {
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
      list.push({ a, x, y, rank: labelRank(a, this.hovered, this.labelled), label: null, box: null });
    }
    list.sort((p, q) => p.rank - q.rank || (p.a.icao < q.a.icao ? -1 : p.a.icao > q.a.icao ? 1 : 0));

    // No label under a panel (it would show through) nor over an aircraft.
    const placer = new LabelPlacer();
    const origin = map.containerPointToLayerPoint([0, 0]);
    const covered = this.options.covered ? this.options.covered() : [];
    for (const c of covered) placer.block([c[0] + origin.x - min.x, c[1] + origin.y - min.y, c[2], c[3]]);
    for (const item of list) {
      const side = ICON_SIZE[item.a.kind] - 2 * ICON_RIM;
      placer.block([item.x - side / 2, item.y - side / 2, side, side], item.a.icao);
    }
    // The selected aircraft, the one under the pointer and emergencies first, in any place (whatever lies there when
    // none is free); then the labels shown before in their place, so that a label stays while its place is free; then
    // those in another place and the new ones, with room around them and not soon after they went, so that aircraft
    // moving by a pixel or two do not make labels come and go.
    const labelled = new Map();
    const now = performance.now();
    // At another zoom the labels' places are new: what went at the last one may come back.
    if (this.labelZoom !== map.getZoom()) this.gone.clear();
    this.labelZoom = map.getZoom();
    const place = (item, places, roomy, force) => {
      const boxes = places.map((p) => item.places[p]);
      const rooms = roomy ? boxes.map((b) => labelRoom(b, -1)) : null;
      const iconRooms = roomy ? places.map((p, i) => labelRoom(boxes[i], p)) : null;
      let at = placer.place(boxes, item.a.icao, rooms, iconRooms);
      if (at < 0 && force) {
        placer.block(item.places[places[0]]);
        at = 0;
      }
      if (at < 0) return;
      item.box = item.places[places[at]];
      item.label = item.a.label;
      labelled.set(item.a.icao, places[at]);
    };
    const offered = [];
    for (const item of list) {
      const text = item.a.label;
      if (!text) continue;
      const font = item.a.kind === 'selected' ? this.options.selectedFont : this.options.font;
      const width = this.labelWidth(ctx, font, text) + 4, height = item.a.kind === 'selected' ? 17 : 15;
      item.places = labelPlaces(item.x, item.y, ICON_SIZE[item.a.kind] / 2 - ICON_RIM, width, height);
      item.was = this.labelled.get(item.a.icao);
      offered.push(item);
    }
    for (const item of offered) {
      if (item.rank <= 2) place(item, item.was !== undefined ? [item.was, ...ALL_PLACES] : ALL_PLACES, false, true);
    }
    for (const item of offered) {
      if (item.rank === 3) place(item, [item.was], false, false);
    }
    for (const item of offered) {
      if (item.rank === 3 && !item.box) place(item, ALL_PLACES, false, false);
    }
    for (const item of offered) {
      if (item.rank === 4 && !(this.gone.get(item.a.icao) > now)) place(item, ALL_PLACES, true, false);
    }
    for (const [icao] of this.labelled) {
      if (!labelled.has(icao)) this.gone.set(icao, now + LABEL_REST_MS);
    }
    for (const [icao, until] of this.gone) {
      if (until <= now) this.gone.delete(icao);
    }
    this.labelled = labelled;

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
