/* The map layer: the Leaflet map with the embedded base map (and the online one with a map key), the receiver with
 * its range rings, the reference and additional points, the range outline ("polarDistances"), the positioned
 * aircraft on their canvas (aircraftcanvas.js) and the selected aircraft's track. Reads the page's selection and
 * unit system from the app. */

import { Rpc } from './rpc.js';
import { asArray, bool, circularRuns, esc, num, ringSteps } from './format.js';
import { EMERGENCY_SQUAWKS, lastPlace } from './aircraft.js';
import { pointMarker } from './markers.js';
import { aircraftCanvas } from './aircraftcanvas.js';
import { baseMapLayer } from './basemap.js';
import { WheelZoom } from './wheelzoom.js';

const L = window.L;

// An aircraft nearer than this to the edge of the map's free part is partly hidden, in pixels (its image is 30 wide).
const IN_SIGHT_MARGIN = 20;
// The selected aircraft flies freely in the middle of the map's free part; from this share of the free part's width
// or height to its edge, the map follows it.
const FOLLOW_MARGIN = 0.3;
// The panels over the map, whose parts of the map take no callsign.
const PANELS = ['list-panel', 'aircraft-panel'];

// The point turned about the centre by the angle (degrees clockwise), on the flat map about the centre.
function turned(point, centre, degrees) {
  const a = (degrees * Math.PI) / 180, k = Math.cos((centre[0] * Math.PI) / 180);
  const north = point[0] - centre[0], east = (point[1] - centre[1]) * k;
  return [centre[0] + north * Math.cos(a) - east * Math.sin(a), centre[1] + (east * Math.cos(a) + north * Math.sin(a)) / k];
}

export class MapLayer {
  constructor(app) {
    this.app = app;
    this.map = null;
    this.ready = false;
    // Whether the map has been put where the owner wants it (on the receiver once, or moved by hand).
    this.centred = false;
    this.points = { receiver: null, reference: null, extra: '' };
    this.pointsKey = null;
    this.rangeLayer = null;
    this.pointLayer = null;
    this.trackLayer = null;
    // The one canvas of the base map, the range rings and outline and the track (see init).
    this.renderer = null;
    this.aircraftLayer = null;
    this.trackLine = null;
    this.rangeOutline = null;
    this.wheelZoom = null;
    // A drag's drawing ahead: not again before this time (performance.now()), and the timer that tries then.
    this.aheadNotBefore = 0;
    this.aheadTimer = null;
  }

  // Makes the map in #map; `key` (the "googleKey" reply, or null) offers the online map as a second layer.
  init(key) {
    const app = this.app;
    // The canvases reach a tenth of the view beyond each side, and are drawn again around the view when a drag
    // nears their edge (drawAhead). Wider ones cost the browser more on every frame of a drag than they save.
    const renderer = L.canvas({ padding: 0.1 });
    // Every path of the map is drawn on this canvas, none as SVG: the browser rasters an SVG layer tile by tile,
    // going over every path for each tile, and again whenever the view settles; with the range outline that was the
    // longest stall of the page after a drag or a selection.
    // Zooms may be fractions (a trackpad's, a pinch's): the wheel is WheelZoom's, in whole levels per notch.
    this.map = L.map('map', { zoomControl: true, worldCopyJump: true, preferCanvas: false, minZoom: 2, maxZoom: 14,
      zoomSnap: 0, scrollWheelZoom: false })
      .setView([30, 0], 3);
    this.wheelZoom = new WheelZoom(this.map);
    const base = baseMapLayer(renderer).addTo(this.map);
    this.renderer = renderer;
    this.map.attributionControl.setPrefix('Leaflet').addAttribution('Natural Earth');
    if (key) {
      // With a key the owner asked for an outside map; it is offered, never forced, so an offline wall
      // screen keeps its embedded map.
      const online = L.tileLayer('https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png',
        { maxZoom: 18, attribution: '&copy; OpenStreetMap contributors' });
      L.control.layers({ 'Embedded map': base, 'Online map': online }).addTo(this.map);
      this.fallBackWhenUnreachable(online, base);
    }
    this.rangeLayer = L.layerGroup().addTo(this.map);
    this.pointLayer = L.layerGroup().addTo(this.map);
    this.trackLayer = L.layerGroup().addTo(this.map);
    // Above the outline, the range and the track; below the fixed points.
    this.map.createPane('aircraft').style.zIndex = 450;
    this.aircraftLayer = aircraftCanvas({ pane: 'aircraft', padding: 0.1, covered: () => this.panelBoxes() })
      .addTo(this.map);
    this.map.on('click', (e) => {
      const icao = this.aircraftLayer.hit(e.containerPoint);
      if (icao) app.select(icao, false);
      else if (app.selected) app.select(null);
    });
    this.map.on('mousemove', (e) => this.aircraftLayer.setHovered(this.aircraftLayer.hit(e.containerPoint)));
    this.map.on('mouseout', () => this.aircraftLayer.setHovered(null));
    this.map.on('movestart', (e) => { if (e.hard !== true && this.ready) this.centred = true; });
    this.map.on('drag', () => this.drawAhead());
    this.ready = true;
  }

  invalidateSize() {
    if (this.map) this.map.invalidateSize();
  }

  // The boxes of the panels shown over the map, in pixels of the map's container: [x, y, width, height].
  panelBoxes() {
    const map = this.map.getContainer().getBoundingClientRect();
    const boxes = [];
    for (const id of PANELS) {
      const el = document.getElementById(id);
      if (!el || el.hidden) continue;
      const r = el.getBoundingClientRect();
      if (r.width && r.height) boxes.push([r.left - map.left, r.top - map.top, r.width, r.height]);
    }
    return boxes;
  }

  // A drag moves the canvases with the map until it ends; past their padding the view would show an empty band.
  // When the view nears a canvas's edge, that canvas is drawn again around the view, as often as its drawing leaves
  // two thirds of the time to the drag itself. (A pan of the page's own is over within a quarter of a second.)
  drawAhead() {
    const map = this.map;
    if (!map || map._animatingZoom || !map.dragging.moving()) return;
    const size = map.getSize(), view = map.containerPointToLayerPoint([0, 0]);
    const stale = [this.renderer, this.aircraftLayer].filter((r) => {
      const b = r._bounds;
      if (!b || r._zoom !== map.getZoom()) return false;
      const slack = Math.min(view.x - b.min.x, view.y - b.min.y, b.max.x - view.x - size.x, b.max.y - view.y - size.y);
      return slack < Math.min(size.x, size.y) * r.options.padding / 2;
    });
    if (!stale.length) return;
    const begin = performance.now();
    if (begin < this.aheadNotBefore) {
      if (!this.aheadTimer) {
        this.aheadTimer = setTimeout(() => {
          this.aheadTimer = null;
          this.drawAhead();
        }, this.aheadNotBefore - begin);
      }
      return;
    }
    for (const r of stale) r._update();
    const end = performance.now();
    this.aheadNotBefore = end + 2 * (end - begin);
  }

  // ---------------------------------------------------------------- fixed points and range

  // The receiver with its range rings, the reference point and the additional points, from the counters'
  // "RECEIVER_LAT"/"_LON", "REFPOINT_LAT"/"_LON"/"_LABEL" and "additionalPoints"; redrawn only when they change.
  updatePoints(counters, additional) {
    const metric = this.app.metric;
    const receiver = num(counters.RECEIVER_LAT) !== null ? [num(counters.RECEIVER_LAT), num(counters.RECEIVER_LON)] : null;
    const reference = num(counters.REFPOINT_LAT) !== null
      ? [num(counters.REFPOINT_LAT), num(counters.REFPOINT_LON), String(counters.REFPOINT_LABEL || '')] : null;
    const extra = JSON.stringify(additional || '');
    const key = JSON.stringify([receiver, reference, extra, metric]);
    if (!this.map || key === this.pointsKey) return;
    this.pointsKey = key;
    this.points = { receiver, reference };
    this.pointLayer.clearLayers();
    if (receiver) {
      pointMarker(receiver, '/img/tower.png', 'Receiver', 32).addTo(this.pointLayer);
      const rings = ringSteps(metric);
      for (const step of rings.steps) {
        L.circle(receiver, { renderer: this.renderer, radius: step * rings.metres, color: '#2a3d57', weight: 1,
          fill: false, interactive: false })
          .addTo(this.pointLayer);
        const north = L.latLng(receiver[0] + (step * rings.metres) / 111320, receiver[1]);
        L.marker(north, { interactive: false, keyboard: false,
          icon: L.divIcon({ className: 'orv-ring-label', html: step + ' ' + rings.unit, iconSize: [60, 14], iconAnchor: [30, 7] })
        }).addTo(this.pointLayer);
      }
      if (!this.centred) {
        this.centred = true;
        // The receiver in the middle of the part of the map that the list leaves in sight.
        this.map.setView(this.freeCentre(receiver, 7), 7);
      }
    }
    if (reference) {
      pointMarker([reference[0], reference[1]], '/img/location.png', reference[2] || 'Reference point', 24)
        .bindTooltip(esc(reference[2] || 'Reference point'), { permanent: true, direction: 'right', className: 'orv-point-label' })
        .addTo(this.pointLayer);
    }
    asArray(additional).forEach((p) => {
      // The program's keys are spelt so.
      const lat = num(p.lattitude), lon = num(p.longtitude);
      if (lat === null || lon === null) return;
      pointMarker([lat, lon], '/img/addpoint.png', String(p.label || ''), 20)
        .bindTooltip(esc(p.label || ''), { permanent: true, direction: 'right', className: 'orv-point-label' })
        .addTo(this.pointLayer);
    });
  }

  // The range outline: "getStats" "polarDistances", every 9 s while the map is shown. While data is sparse it runs
  // only along the degrees that have a farthest position (half a degree beyond each end of a run): a line joining two
  // far apart degrees would cut across the map as a spoke. It is filled once it goes all round.
  pollRange() {
    if (!this.map) return;
    Rpc.stats('polarDistances').done((reply) => {
      const ends = asArray(reply.stats && reply.stats.polarDistances).map((p) =>
        Array.isArray(p) && p.length >= 2 && num(p[0]) !== null && num(p[1]) !== null ? [num(p[0]), num(p[1])] : null);
      const runs = circularRuns(ends.map(Boolean)), receiver = this.points.receiver;
      const allRound = runs.length === 1 && runs[0].length === ends.length;
      this.rangeLayer.clearLayers();
      this.rangeOutline = null;
      if (allRound) {
        this.rangeOutline = L.polygon(ends, { renderer: this.renderer, color: '#3ddc97', weight: 1.5, opacity: 0.8,
          fillColor: '#3ddc97', fillOpacity: 0.06, dashArray: '4 4', interactive: false }).addTo(this.rangeLayer);
      } else if (runs.length) {
        const lines = runs.map((run) => {
          const line = run.map((i) => ends[i]);
          return !receiver ? line : [turned(line[0], receiver, -0.5)].concat(line, [turned(line[line.length - 1], receiver, 0.5)]);
        });
        this.rangeOutline = L.polyline(lines, { renderer: this.renderer, color: '#3ddc97', weight: 1.5, opacity: 0.8,
          dashArray: '4 4', interactive: false }).addTo(this.rangeLayer);
      }
    }).fail((e) => this.app.showError(e));
  }

  // With no way to the online map's tiles (a wall screen offline), the map would stay dark: say so and go back to
  // the embedded map. Leaflet counts a failed tile as done, so 'load' ends every pass, good or not.
  fallBackWhenUnreachable(online, base) {
    let loaded = 0, failed = 0;
    online.on('add', () => { loaded = failed = 0; });
    online.on('tileload', () => { loaded++; });
    online.on('tileerror', () => { failed++; });
    online.on('load', () => {
      if (!failed || loaded) return;
      this.map.removeLayer(online);
      base.addTo(this.map);
      this.app.showError('The online map cannot be reached (no internet connection?): the embedded map is shown.');
    });
  }

  // ---------------------------------------------------------------- aircraft

  kindOf(ac) {
    if (ac.icao === this.app.selected) return 'selected';
    return bool(ac.f.MLAT) ? 'mlat' : 'adsb';
  }

  // Where the aircraft is shown: at its position; the selected one, once no longer heard, at its last place while the
  // program holds it (it cancels the position 30 s after the last one). [lat, lng, whether greyed], or null: not
  // shown.
  placeOf(ac) {
    const silent = bool(ac.f.Y);
    const positioned = num(ac.f.LA) !== null && num(ac.f.LO) !== null;
    if (!positioned && !(silent && ac.icao === this.app.selected)) return null;
    const place = lastPlace(ac);
    return place && [place[0], place[1], silent];
  }

  // Shows the aircraft at its place, turned, labelled and marked; an aircraft without one is not shown.
  showAircraft(ac) {
    const place = this.placeOf(ac);
    if (!place) {
      this.hideAircraft(ac.icao);
      return;
    }
    const [lat, lng, stale] = place;
    const before = ac.icao === this.app.selected ? this.aircraftLayer.get(ac.icao) : null;
    this.aircraftLayer.set({ icao: ac.icao, lat, lng, angle: num(ac.f.T) || 0, kind: this.kindOf(ac),
      label: ac.f.CS ? String(ac.f.CS) : '', stale, emergency: !!EMERGENCY_SQUAWKS[ac.f.SQ] });
    if (before) this.follow(before, lat, lng);
  }

  // Keeps the selected aircraft in sight as it flies: it moves freely in the middle of the map's free part, and the
  // map follows it where it would leave the middle. One that the owner put nearer the edge goes no nearer; one put
  // out of sight, or moved while the owner moves the map, is left alone.
  follow(before, lat, lng) {
    const map = this.map;
    if (!map || map._animatingZoom || (map.dragging && map.dragging.moving()) ||
        (map._panAnim && map._panAnim._inProgress)) return;
    if (before.lat === lat && before.lng === lng) return;
    const free = this.app.freePart();
    const was = map.latLngToContainerPoint([before.lat, before.lng]), now = map.latLngToContainerPoint([lat, lng]);
    if (was.x < free.left + IN_SIGHT_MARGIN || was.x > free.right - IN_SIGHT_MARGIN ||
        was.y < free.top + IN_SIGHT_MARGIN || was.y > free.bottom - IN_SIGHT_MARGIN) return;
    const mx = (free.right - free.left) * FOLLOW_MARGIN, my = (free.bottom - free.top) * FOLLOW_MARGIN;
    const outside = (v, low, high) => (v < low ? v - low : v > high ? v - high : 0);
    const dx = outside(now.x, Math.min(free.left + mx, was.x), Math.max(free.right - mx, was.x));
    const dy = outside(now.y, Math.min(free.top + my, was.y), Math.max(free.bottom - my, was.y));
    if (dx || dy) map.panBy([dx, dy], { animate: false });
  }

  hideAircraft(icao) {
    if (this.aircraftLayer) this.aircraftLayer.remove(icao);
  }

  // The centre of the map that puts the place in the middle of the map's free part, at the zoom.
  freeCentre(latLng, zoom) {
    return this.map.unproject(this.map.project(latLng, zoom).subtract(this.app.freeCentreOffset()), zoom);
  }

  // Brings the aircraft into the middle of the map's free part; `unlessInSight`: only when it lies outside that part.
  panTo(ac, unlessInSight) {
    const shown = this.aircraftLayer.get(ac.icao);
    if (!shown) return;
    if (unlessInSight) {
      const at = this.map.latLngToContainerPoint([shown.lat, shown.lng]), free = this.app.freePart();
      if (at.x >= free.left + IN_SIGHT_MARGIN && at.x <= free.right - IN_SIGHT_MARGIN &&
          at.y >= free.top + IN_SIGHT_MARGIN && at.y <= free.bottom - IN_SIGHT_MARGIN) return;
    }
    this.map.panTo(this.freeCentre([shown.lat, shown.lng], this.map.getZoom()));
  }

  // ---------------------------------------------------------------- the selected aircraft's track

  clearTrack() {
    this.trackLayer.clearLayers();
    this.trackLine = null;
  }

  // The track of the selected aircraft, in segments (a point marked as a new segment starts one), up to where it is
  // shown, with a dot at its first point.
  drawTrack() {
    const ac = this.app.aircraft[this.app.selected];
    this.clearTrack();
    if (!ac || !ac.track.length) return;
    const segments = [[]];
    for (const p of ac.track) {
      if (p[3] && segments[segments.length - 1].length) segments.push([]);
      segments[segments.length - 1].push([p[0], p[1]]);
    }
    const place = this.placeOf(ac);
    if (place) segments[segments.length - 1].push([place[0], place[1]]);
    const renderer = this.renderer;
    this.trackLine = L.polyline(segments, { renderer, color: '#ff5d5d', weight: 2.5, opacity: 0.9, interactive: false })
      .addTo(this.trackLayer);
    const first = ac.track[0];
    L.circleMarker([first[0], first[1]], { renderer, radius: 3, color: '#ff5d5d', fillOpacity: 1, interactive: false })
      .addTo(this.trackLayer);
  }
}
