/* The flight profile: the selected aircraft's altitude and speed over time, from "getStats" "track" every 5 s
 * (only what is newer than the last reply's epoch), drawn by uPlot in the aircraft panel, with its take-off. */

import { Rpc } from './rpc.js';
import { altitude, asArray, clock, fmt, num, speed, units } from './format.js';
import { axis, clockTicks, downsample } from './charts.js';

const $ = window.jQuery;
const uPlot = window.uPlot;

// Above this many points the chart keeps the shape in this many.
const MAX_POINTS = 600;
// The shortest time axis, in seconds: a profile of one point (an aircraft heard at one place and altitude) or of
// points a few seconds apart gets an axis of times around them, not one of an instant.
const MIN_SPAN = 60;

// The time axis' range: the points' own (or the zoom's), widened about its middle to at least MIN_SPAN. uPlot
// itself gives one point a range that ends years later.
function timeRange(u, min, max) {
  const xs = u.data[0];
  if (xs.length === 1) min = max = xs[0];
  if (max - min >= MIN_SPAN) return [min, max];
  const middle = (min + max) / 2;
  return [middle - MIN_SPAN / 2, middle + MIN_SPAN / 2];
}

function emptyProfile(icao) {
  return { icao, tid: 0, alt: [], speed: [], takeOff: null };
}

export class FlightProfile {
  constructor(app) {
    this.app = app;
    // { icao, tid: the last reply's epoch, alt: [[ms, ft]], speed: [[ms, kt]], takeOff } of the selected aircraft.
    this.profile = null;
    this.busy = false;
    this.chart = null;
  }

  // A new selection (or none): its profile starts empty, with a new chart.
  reset() {
    const selected = this.app.selected;
    this.profile = selected ? emptyProfile(selected) : null;
    if (this.chart) {
      this.chart.destroy();
      this.chart = null;
    }
  }

  // The aircraft are drawn anew (a full redraw): the same aircraft's profile is asked again from the start.
  restart() {
    if (this.profile) this.profile = emptyProfile(this.profile.icao);
  }

  // No selection: nothing is asked (the chart stays until the next selection).
  drop() {
    this.profile = null;
  }

  poll() {
    const profile = this.profile;
    if (!profile || this.busy) return;
    this.busy = true;
    Rpc.stats('track', { icao: profile.icao, tid: profile.tid }).done((reply) => {
      if (this.profile !== profile) return;
      const stats = reply.stats || {};
      const add = (into, points) => {
        let last = into.length ? into[into.length - 1][0] : -Infinity;
        asArray(points).forEach((p) => {
          const t = num(p[0]), v = num(p[1]);
          if (t !== null && v !== null && t > last) {
            into.push([t, v]);
            last = t;
          }
        });
      };
      add(profile.alt, stats.altPoints);
      add(profile.speed, stats.speedPoints);
      if (stats.takeOff && typeof stats.takeOff === 'object') profile.takeOff = stats.takeOff;
      if (stats.epoch !== undefined) profile.tid = Number(stats.epoch) || profile.tid;
      this.draw();
    }).fail((e) => this.app.showError(e)).always(() => { this.busy = false; });
  }

  draw() {
    const profile = this.profile, el = document.getElementById('ac-profile');
    const metric = this.app.metric, u = units(metric);
    const takeOff = profile && profile.takeOff;
    $('#ac-takeoff').text(takeOff && num(takeOff.timestamp) ? 'Take-off ' + clock(new Date(num(takeOff.timestamp))) +
      ' at ' + fmt(speed(takeOff.speed, metric)) + ' ' + u.spd : '');
    if (!profile || !el || (!profile.alt.length && !profile.speed.length)) {
      $(el).addClass('empty');
      return;
    }
    $(el).removeClass('empty');
    const times = {};
    for (const p of profile.alt) times[p[0]] = true;
    for (const p of profile.speed) times[p[0]] = true;
    const xs = Object.keys(times).map(Number).sort((a, b) => a - b);
    const altAt = {}, spdAt = {};
    profile.alt.forEach((p) => { altAt[p[0]] = p[1]; });
    profile.speed.forEach((p) => { spdAt[p[0]] = p[1]; });
    let data = [xs.map((t) => t / 1000),
      xs.map((t) => (altAt[t] === undefined ? null : altitude(altAt[t], metric))),
      xs.map((t) => (spdAt[t] === undefined ? null : speed(spdAt[t], metric)))];
    if (xs.length > MAX_POINTS) {
      const alt = downsample(data[0], data[1].map((v) => v || 0), MAX_POINTS);
      data = [alt[0], alt[1], alt[0].map((x) => { const v = spdAt[x * 1000]; return v === undefined ? null : speed(v, metric); })];
    }
    const chart = this.chart;
    if (chart && chart.root.parentNode === el) {
      chart.setData(data);
      return;
    }
    el.innerHTML = '';
    this.chart = new uPlot({
      width: el.clientWidth || 380, height: 140, legend: { show: true }, cursor: { y: false },
      scales: { x: { time: true, range: timeRange }, alt: { range: (self, min, max) => [0, Math.max(1000, max * 1.1)] }, spd: {} },
      axes: [axis({ values: clockTicks }),
        axis({ scale: 'alt', label: u.alt, size: 50 }),
        axis({ scale: 'spd', side: 1, label: u.spd, grid: { show: false }, size: 44 })],
      series: [{ value: (self, t) => (t === null ? '--' : clock(new Date(t * 1000))) }, { label: 'Altitude', scale: 'alt', stroke: '#29b6f6', width: 2, fill: 'rgba(41,182,246,0.12)', spanGaps: true },
        { label: 'Speed', scale: 'spd', stroke: '#f5b700', width: 1.5, spanGaps: true }]
    }, data, el);
  }

  // The chart takes its box's width.
  resize() {
    const chart = this.chart, parent = chart && chart.root.parentNode;
    if (parent && parent.clientWidth) chart.setSize({ width: parent.clientWidth, height: chart.height });
  }
}
