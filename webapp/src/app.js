/* The page's application: its shared state (the view shown, the unit system, the selected aircraft, the aircraft
 * model), the start-up, the views and the selection, and the parts that each own a concern:
 *   feed (flights.js), mapLayer (maplayer.js), list (list.js), panel (panel.js), profile (profile.js),
 *   header (header.js), statistics (statistics.js), log (log.js), weather (weather.js), poller (polling.js).
 * The page's one instance is window.orvane (main.js); the page's tests read the state and the getters below. */

import { Rpc } from './rpc.js';
import { bool } from './format.js';
import { AircraftModel, isHeard } from './aircraft.js';
import { FlightsFeed } from './flights.js';
import { MapLayer } from './maplayer.js';
import { AircraftList } from './list.js';
import { AircraftPanel } from './panel.js';
import { FlightProfile } from './profile.js';
import { Header } from './header.js';
import { Statistics } from './statistics.js';
import { LogView } from './log.js';
import { Weather } from './weather.js';
import { Poller } from './polling.js';

const $ = window.jQuery;

export const VIEWS = ['map', 'stats', 'log', 'weather'];

// The view a location's hash names (an unknown one is the map).
function viewOf(hash) {
  const view = (hash || '').slice(1);
  return VIEWS.indexOf(view) < 0 ? 'map' : view;
}

// How long an error stays in the error bar.
const ERROR_SHOWN_MS = 10000;

export class OrvaneApp {
  constructor() {
    this.view = 'map';
    // The unit system of the program's replies ("M").
    this.metric = false;
    this.selected = null;
    this.errorTimer = null;
    this.started = false;
    this.model = new AircraftModel();
    this.feed = new FlightsFeed(this);
    this.mapLayer = new MapLayer(this);
    this.list = new AircraftList(this);
    this.panel = new AircraftPanel(this);
    this.profile = new FlightProfile(this);
    this.header = new Header(this);
    this.statistics = new Statistics(this);
    this.log = new LogView(this);
    this.weather = new Weather(this);
    this.poller = new Poller(this);
  }

  // The aircraft held, by address.
  get aircraft() { return this.model.aircraft; }
  get map() { return this.mapLayer.map; }
  get mapReady() { return this.mapLayer.ready; }
  get aircraftLayer() { return this.mapLayer.aircraftLayer; }
  get trackLine() { return this.mapLayer.trackLine; }
  get perf() { return this.feed.perf; }
  get startTime() { return this.feed.startTime; }

  // ---------------------------------------------------------------- start-up and views

  start() {
    this.bindUi();
    this.setView(viewOf(location.hash), true);
    // The map key comes first; without one (an error reply) the embedded base map serves alone.
    Rpc.call('googleKey', {}).then((reply) => reply.key, () => null).always((key) => {
      // A key of digits arrives as a number.
      this.mapLayer.init(key !== null && key !== undefined && key !== '' ? String(key) : null);
      this.header.loadVersion();
      this.feed.fullRedraw();
      this.poller.start();
      this.header.poll();
      this.poller.enterView(this.view);
      // The page's start-up guard (index.html) reports a failure until here.
      this.started = true;
    });
  }

  bindUi() {
    // Each view is a history entry: back, forward and a typed hash switch views as the tabs do.
    $('.orv-tabs a').on('click', (e) => {
      e.preventDefault();
      const view = $(e.currentTarget).data('view');
      if (view === this.view) return;
      history.pushState(null, '', '#' + view);
      this.setView(view);
    });
    $(window).on('popstate hashchange', () => {
      const view = viewOf(location.hash);
      if (view !== this.view) this.setView(view);
    });
    this.list.bind();
    this.panel.bind();
    this.weather.bind();
    $(window).on('resize', () => this.resize());
  }

  // Shows the view; `quiet`: without asking for its data.
  setView(view, quiet) {
    this.view = view;
    $('.orv-tabs li').removeClass('active');
    $('.orv-tabs a[data-view="' + view + '"]').parent().addClass('active');
    $('.orv-view').removeClass('active');
    $('#view-' + view).addClass('active');
    if (!quiet) this.poller.enterView(view);
  }

  resize() {
    this.statistics.resize();
    this.profile.resize();
    this.mapLayer.invalidateSize();
  }

  // The part of the map that the list (and the aircraft panel) leave in sight, in pixels of the map's container
  // { left, top, right, bottom }. They cover a side of the map: the left or right beside it, or the top or bottom
  // when they reach across it; a list across the top is counted at its tallest, so its rows arriving do not cover
  // what was put in the free part.
  freePart() {
    const map = document.getElementById('map').getBoundingClientRect();
    const free = { left: map.left, top: map.top, right: map.right, bottom: map.bottom };
    $('#list-panel, #aircraft-panel').each((i, el) => {
      if (el.hidden) return;
      const r = el.getBoundingClientRect();
      if (r.width <= map.width / 2) {
        if (r.left - map.left < map.right - r.right) free.left = Math.max(free.left, r.right);
        else free.right = Math.min(free.right, r.left);
      } else if (r.top - map.top < map.bottom - r.bottom) {
        // A max-height in viewport units reads as pixels; a percentage does not, and then the box is as tall as may be.
        const tallest = parseFloat(getComputedStyle(el).maxHeight);
        free.top = Math.max(free.top, r.top + (isFinite(tallest) ? Math.max(r.height, tallest) : r.height));
      } else {
        free.bottom = Math.min(free.bottom, r.top);
      }
    });
    return { left: free.left - map.left, top: free.top - map.top, right: free.right - map.left, bottom: free.bottom - map.top };
  }

  // Where the middle of the map's free part lies, from the map's middle, in pixels [x, y].
  freeCentreOffset() {
    const map = document.getElementById('map');
    const free = this.freePart();
    return [(free.left + free.right - map.clientWidth) / 2, (free.top + free.bottom - map.clientHeight) / 2];
  }

  showError(text) {
    const bar = $('#error-bar');
    $('#error-text').text(text);
    bar.prop('hidden', false);
    clearTimeout(this.errorTimer);
    this.errorTimer = setTimeout(() => { bar.prop('hidden', true); }, ERROR_SHOWN_MS);
  }

  // ---------------------------------------------------------------- aircraft

  // A reply of the aircraft feed (flights.js) merged and shown. `full`: a full redraw; `trackOf`: the aircraft
  // whose track the request asked for.
  applyFlights(stats, full, trackOf) {
    this.metric = bool(stats.M);
    const changed = this.model.merge(stats.flights, {
      removed: (icao) => this.removeAircraft(icao),
      resynced: (icao) => { if (icao === this.selected) this.profile.reset(); }
    });
    if (stats.epoch !== undefined) this.feed.noteEpoch(stats.epoch, trackOf);
    for (const icao in changed) {
      // An aircraft removed later in the same reply stays off the map.
      if (this.model.get(icao) === changed[icao]) this.placeAircraft(changed[icao]);
    }
    if (this.selected && (changed[this.selected] || full)) {
      this.mapLayer.drawTrack();
      this.panel.render();
    }
    this.list.render();
  }

  // Before a full redraw: nothing held, the feed from its start.
  clearAircraft() {
    for (const icao in this.model.aircraft) this.removeAircraft(icao, true);
    this.feed.reset();
    this.profile.restart();
  }

  // The map shows the aircraft heard; the selected one also when it has gone silent (greyed), at its last place
  // while the program holds it.
  placeAircraft(ac) {
    if (isHeard(ac) || ac.icao === this.selected) this.mapLayer.showAircraft(ac);
    else this.mapLayer.hideAircraft(ac.icao);
  }

  // `quiet`: the selection stays even when it was this aircraft (a full redraw brings it back).
  removeAircraft(icao, quiet) {
    const ac = this.model.remove(icao);
    if (!ac) return;
    this.mapLayer.hideAircraft(icao);
    if (icao === this.selected && !quiet) this.select(null);
  }

  // Selects the aircraft (null: none); `centre`: and brings it into the middle of the map's free part, else only when
  // the list or the panel would cover it.
  select(icao, centre) {
    const old = this.selected;
    this.selected = icao || null;
    this.feed.trackTid = 0;
    if (old && this.model.get(old)) this.placeAircraft(this.model.get(old));
    this.mapLayer.clearTrack();
    if (!this.selected) {
      this.profile.drop();
      this.panel.show(false);
      this.list.render();
      return;
    }
    const ac = this.model.get(this.selected);
    if (ac) {
      // The whole track comes with the next reply (track since 0).
      ac.track = [];
      this.placeAircraft(ac);
    }
    this.profile.reset();
    this.panel.show(true);
    this.panel.render();
    // Once the panel is open: what it covers counts.
    if (ac) this.mapLayer.panTo(ac, !centre);
    this.list.render();
    this.feed.poll();
    this.profile.poll();
  }
}
