/* The header's figures: aircraft by kind, messages and positions per second, the clock with its zone and the
 * program's version. They come from "getStats" "counters", polled every second, whose figures also carry the map's
 * fixed points, the program's UTC offset that every "server time" label names, and fill the statistics' cards. */

import { Rpc } from './rpc.js';
import { clock, num, serverTimeLabel, utcOffsetName } from './format.js';

const $ = window.jQuery;

// The rates are taken over the last ten seconds (eleven samples).
const RATE_SAMPLES = 11;

export class Header {
  constructor(app) {
    this.app = app;
    // The last "counters" object, and { msgs, pos } per second (undefined until the first reply).
    this.counters = null;
    this.rates = undefined;
    this.history = [];
    this.busy = false;
    this.countsShown = null;
    // The clock is the browser's, named as such, and its offset is shown beside it: the statistics by hour and day
    // and the log are in the program's time zone, which may be another ("server time").
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    $('#pill-clock').closest('.orv-pill').attr('title', 'Your time' + (zone ? ' (' + zone + ')' : ''));
    this.zoneShown = null;
    // The program's UTC offset, from "counters" (null until known).
    this.serverOffset = null;
  }

  // The aircraft heard, { total, adsb, mlat, modes }. While the map's feed runs they are the page's own, so that
  // the header and the list's badge say the same; else the counters' (the aircraft heard in the last 19 s).
  showAircraftCounts(counts) {
    const key = counts.total + '/' + counts.adsb + '/' + counts.mlat + '/' + counts.modes;
    if (key === this.countsShown) return;
    this.countsShown = key;
    $('#pill-aircraft').text(counts.total);
    $('#pill-adsb').text(counts.adsb);
    $('#pill-mlat').text(counts.mlat);
    $('#pill-modes').text(counts.modes);
  }

  showClock() {
    const now = new Date();
    $('#pill-clock').text(clock(now));
    // Read at every tick: the browser's offset changes with daylight saving time.
    const zone = utcOffsetName(-now.getTimezoneOffset() * 60);
    if (zone !== this.zoneShown) $('#pill-zone').text(this.zoneShown = zone);
  }

  // "getStats" "ver", once at start.
  loadVersion() {
    Rpc.stats('ver').done((reply) => {
      $('#pill-version').text(reply.stats && reply.stats.version ? String(reply.stats.version) : '');
    }).fail((e) => this.app.showError(e));
  }

  poll() {
    const app = this.app;
    if (this.busy) return;
    this.busy = true;
    Rpc.stats('counters').done((reply) => {
      const stats = reply.stats || {};
      const c = stats.counters || {};
      this.counters = c;
      const offset = num(c.UTC_OFFSET);
      if (offset !== this.serverOffset) {
        this.serverOffset = offset;
        $('.orv-zone').text(serverTimeLabel(offset));
      }
      const now = Date.now();
      this.history.push({ at: now, total: num(c.TOTAL_MSG) || 0, pos: num(c.OUTPUT_POSITIONS) || 0 });
      while (this.history.length > RATE_SAMPLES) this.history.shift();
      const first = this.history[0], last = this.history[this.history.length - 1];
      const dt = (last.at - first.at) / 1000;
      const rate = dt > 0 ? Math.max(0, (last.total - first.total) / dt) : 0;
      const pos = dt > 0 ? Math.max(0, (last.pos - first.pos) / dt) : 0;
      if (!app.feed.live()) {
        const modes = num(c.FLIGHTS_MODES) || 0, adsb = num(c.FLIGHTS_ADSB) || 0, mlat = num(c.FLIGHTS_MLAT) || 0;
        this.showAircraftCounts({ total: modes + adsb + mlat, adsb, mlat, modes });
      }
      $('#pill-rate').text(rate >= 100 ? Math.round(rate) : rate.toFixed(1));
      $('#pill-pos').text(pos >= 100 ? Math.round(pos) : pos.toFixed(1));
      this.rates = { msgs: rate, pos };
      app.mapLayer.updatePoints(c, stats.additionalPoints);
      if (app.view === 'stats') app.statistics.renderCounterCards();
    }).fail((e) => app.showError(e)).always(() => { this.busy = false; });
  }
}
