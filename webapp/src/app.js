/* The page's application: its shared state (the view shown, the unit system, the selected aircraft, the aircraft
 * model), the start-up, the views and the selection, and the parts that each own a concern:
 *   feed (flights.js), mapLayer (maplayer.js), list (list.js), panel (panel.js), profile (profile.js),
 *   header (header.js), statistics (statistics.js), log (log.js), weather (weather.js), poller (polling.js).
 * The page's one instance is window.orvane (main.js); the page's tests read the state and the getters below. */

import { Rpc } from './rpc.js';
import { bool } from './format.js';
import { AircraftModel } from './aircraft.js';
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

// How long an error stays in the error bar.
const ERROR_SHOWN_MS = 10000;

export class OrvaneApp {
  constructor() {
    this.view = 'map';
    // The unit system of the program's replies ("M").
    this.metric = false;
    this.selected = null;
    this.errorTimer = null;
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
    this.setView((location.hash || '#map').slice(1), true);
    // The map key comes first; without one (an error reply) the embedded base map serves alone.
    Rpc.call('googleKey', {}).then((reply) => reply.key, () => null).always((key) => {
      // A key of digits arrives as a number.
      this.mapLayer.init(key !== null && key !== undefined && key !== '' ? String(key) : null);
      this.header.loadVersion();
      this.feed.fullRedraw();
      this.poller.start();
      this.header.poll();
      this.poller.enterView(this.view);
    });
  }

  bindUi() {
    $('.orv-tabs a').on('click', (e) => {
      e.preventDefault();
      const view = $(e.currentTarget).data('view');
      history.replaceState(null, '', '#' + view);
      this.setView(view);
    });
    this.list.bind();
    this.panel.bind();
    this.weather.bind();
    $(window).on('resize', () => this.resize());
  }

  // Shows the view (an unknown one is the map); `quiet`: without asking for its data.
  setView(view, quiet) {
    if (VIEWS.indexOf(view) < 0) view = 'map';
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
      if (this.model.get(icao) === changed[icao]) this.mapLayer.showAircraft(changed[icao]);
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

  // `quiet`: the selection stays even when it was this aircraft (a full redraw brings it back).
  removeAircraft(icao, quiet) {
    const ac = this.model.remove(icao);
    if (!ac) return;
    this.mapLayer.hideAircraft(icao);
    if (icao === this.selected && !quiet) this.select(null);
  }

  // Selects the aircraft (null: none); `centre`: and brings it into the middle of the map.
  select(icao, centre) {
    const old = this.selected;
    this.selected = icao || null;
    this.feed.trackTid = 0;
    if (old && this.model.get(old)) this.mapLayer.showAircraft(this.model.get(old));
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
      this.mapLayer.showAircraft(ac);
      if (centre) this.mapLayer.panTo(ac);
    }
    this.profile.reset();
    this.panel.show(true);
    this.panel.render();
    this.list.render();
    this.feed.poll();
    this.profile.poll();
  }
}
