/* The aircraft feed: the incremental protocol of "getStats" "flights" and "tracks". One request at a
 * time; each "flights" request asks for what changed since the last reply's epoch, and with a selected aircraft for
 * its track since `trackTid`; a "tracks" request (a full redraw) starts the page's aircraft anew. A change of the
 * program's start time ("s") means it restarted: everything held is from its previous run and is redrawn. */

import { Rpc } from './rpc.js';
import { asArray } from './format.js';

export class FlightsFeed {
  constructor(app) {
    this.app = app;
    this.epoch = 0;
    this.trackTid = 0;
    this.startTime = null;
    this.busy = false;
    this.redrawPending = false;
    // How long each reply took, for the tests and bench/webapp_soak.py.
    this.perf = { flights: [], tracks: [] };
  }

  // Whether the page's aircraft are kept up to date: the map is shown and the feed has answered.
  live() {
    return this.app.view === 'map' && this.startTime !== null;
  }

  // After a reply: the header counts the aircraft that the list shows.
  showCounts() {
    this.app.header.showAircraftCounts(this.app.model.heardCounts());
  }

  // Back to the start of the protocol: the next reply brings everything.
  reset() {
    this.epoch = 0;
    this.trackTid = 0;
  }

  // A reply's epoch: where the next request goes on from. `trackOf` is the aircraft whose track the request asked
  // for: only then does the epoch become the point from which its track goes on (a reply asked before a new
  // selection carries none of its track).
  noteEpoch(epoch, trackOf) {
    this.epoch = Number(epoch) || 0;
    if (this.app.selected && trackOf === this.app.selected) this.trackTid = this.epoch;
  }

  fullRedraw() {
    const app = this.app;
    if (this.busy) {
      this.redrawPending = true;
      return;
    }
    this.busy = true;
    const t0 = performance.now();
    Rpc.stats('tracks').done((reply) => {
      const t1 = performance.now();
      app.clearAircraft();
      app.applyFlights(reply.stats || {}, true, app.selected);
      this.showCounts();
      this.perf.tracks.push({ roundTripMs: t1 - t0, applyMs: performance.now() - t1 });
    }).fail((e) => app.showError(e)).always(() => {
      this.busy = false;
      this.redrawPending = false;
    });
  }

  poll() {
    const app = this.app;
    if (!app.mapLayer.map) return;
    if (this.redrawPending) return this.fullRedraw();
    if (this.busy) return;
    this.busy = true;
    const data = { id: this.epoch };
    if (app.selected) {
      data.icao = app.selected;
      data.tid = this.trackTid;
    }
    const t0 = performance.now();
    Rpc.stats('flights', data).done((reply) => {
      const t1 = performance.now();
      const stats = reply.stats || {};
      const count = asArray(stats.flights).length;
      if (this.startTime !== null && stats.s !== undefined && String(stats.s) !== String(this.startTime)) {
        // The program restarted: everything we hold is from its previous run.
        this.startTime = stats.s;
        this.busy = false;
        this.fullRedraw();
        return;
      }
      if (stats.s !== undefined) this.startTime = stats.s;
      app.applyFlights(stats, false, data.icao || null);
      this.showCounts();
      const t2 = performance.now();
      this.perf.flights.push({ roundTripMs: t2 - t0, applyMs: t2 - t1, objects: count, at: Date.now() });
      if (this.perf.flights.length > 1200) this.perf.flights.splice(0, 600);
    }).fail((e) => app.showError(e)).always(() => {
      this.busy = false;
    });
  }
}
