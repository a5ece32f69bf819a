/* The statistics view: the counter cards, and the charts of "getStats" "chart" (every 60 s while shown: messages
 * and positions by hour of day, the month's messages and aircraft per day, positions by distance, and the two
 * canvases of statcanvas.js) and of "getStats" "df" (every 5 s while shown: messages by downlink format and ADS-B
 * messages by type code). The bar charts are uPlot's. */

import { Rpc } from './rpc.js';
import { asArray, big, bool, dateTime, dayMonth, duration, esc, nowSeconds, num, serverTimeLabel } from './format.js';
import { axis, bars } from './charts.js';
import { drawPolar, drawWeek } from './statcanvas.js';

const $ = window.jQuery;
const uPlot = window.uPlot;

const COUNTER_LABELS = {
  TOTAL_MSG: 'Messages', MODES_MSG: 'Mode S', ADSB_MSG: 'ADS-B', MLAT_MSG: 'MLAT', MODEAC_MSG: 'Mode A/C',
  MODES_SHORT: 'Mode S short', MODES_LONG: 'Mode S long', OUTPUT_POSITIONS: 'Positions', OUTPUT_BYTES: 'Bytes out',
  ADSB_IDENT: 'Identification', ADSB_SPOS: 'Surface position', ADSB_APOS: 'Airborne position',
  ADSB_SPEED: 'Velocity', ADSB_STATUS: 'Aircraft status', ADSB_TSTATE: 'Target state', ADSB_ASTATUS: 'Operational status',
  ADSB_NOPOSITION: 'No position', ADSB_NONE: 'Other type codes'
};
// The counters that get a card of their own; the other ADS-B and Mode S counters share one list card.
const CARD_COUNTERS = ['TOTAL_MSG', 'ADSB_MSG', 'MODES_MSG', 'MLAT_MSG', 'MODEAC_MSG', 'OUTPUT_POSITIONS', 'OUTPUT_BYTES'];
// The steps between ticks of a count axis (hours, downlink formats, type codes, distance bins): whole ones only.
const WHOLE_STEPS = [1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 25, 50, 100, 200, 250, 500, 1000];
// The steps between the days of a month's axis, in seconds.
const DAY_STEPS = [1, 2, 3, 7, 14].map((d) => d * 86400);
const KIND_SERIES = [{ label: 'ADS-B', fill: '#2e9d57' }, { label: 'Mode S', fill: '#8e6bbf' }, { label: 'MLAT', fill: '#1e88e5' }];

// A month chart's day, as the rest of the page writes dates; the day starts arrive already in the program's local time.
function dayLabel(ts) {
  return dayMonth(new Date(ts * 1000), true);
}

// Running totals of `keys` per row, for stacked bars: each series holds the sum up to its key.
function stack(rows, keys) {
  const out = keys.map(() => []);
  rows.forEach((d) => {
    let sum = 0;
    keys.forEach((k, j) => { sum += num(d[k]) || 0; out[j].push(sum); });
  });
  return out;
}

export class Statistics {
  constructor(app) {
    this.app = app;
    // uPlot charts by name.
    this.charts = {};
    this.chartData = null;
  }

  renderCounterCards() {
    const header = this.app.header, c = header.counters, rates = header.rates;
    if (!c) return;
    const start = num(c.STARTUP_TIME), up = start ? nowSeconds() - start : null;
    const cards = [
      ['Aircraft now', (num(c.FLIGHTS_ADSB) || 0) + (num(c.FLIGHTS_MLAT) || 0) + (num(c.FLIGHTS_MODES) || 0),
        'ADS-B ' + (c.FLIGHTS_ADSB || 0) + ' \u00b7 MLAT ' + (c.FLIGHTS_MLAT || 0) + ' \u00b7 Mode S ' + (c.FLIGHTS_MODES || 0)],
      ['Messages / s', rates ? rates.msgs.toFixed(1) : '0', 'positions ' + (rates ? rates.pos.toFixed(1) : '0') + ' / s'],
      ['Up for', up === null ? '' : duration(up)].concat(up === null ? [''] : this.startedAt(start, num(c.UTC_OFFSET)))
    ];
    CARD_COUNTERS.forEach((k) => { cards.push([COUNTER_LABELS[k], big(c[k] || 0), k === 'OUTPUT_BYTES' ? 'to consumers' : 'since start']); });
    const rest = Object.keys(c).filter((k) => /^ADSB_|^MODES_(SHORT|LONG)/.test(k) && CARD_COUNTERS.indexOf(k) < 0);
    let html = cards.map((card) =>
      '<div class="orv-counter"><div class="orv-counter-label">' + esc(card[0]) + '</div><div class="orv-counter-value">' +
        esc(card[1]) + '</div><div class="orv-counter-sub">' + esc(card[2]) +
        (card[3] ? ' <small class="orv-zone">' + esc(card[3]) + '</small>' : '') + '</div></div>'
    ).join('');
    if (rest.length) {
      html += '<div class="orv-counter orv-counter-list">' + rest.map((k) =>
        '<div><span>' + esc(COUNTER_LABELS[k] || k) + '</span><b>' + big(c[k]) + '</b></div>'
      ).join('') + '</div>';
    }
    $('#counter-cards').html(html);
  }

  // The start, [text, zone label], in the program's time beside the charts that are in it; in the browser's, unlabelled
  // like the header's clock, when the program gave no offset.
  startedAt(start, offset) {
    if (offset === null) return ['since ' + dateTime(new Date(start * 1000))];
    return ['since ' + dateTime(new Date((start + offset) * 1000), true), serverTimeLabel(offset)];
  }

  pollCharts() {
    Rpc.stats('chart').done((reply) => {
      this.chartData = reply.stats || {};
      this.app.metric = bool(this.chartData.M);
      this.drawCharts();
    }).fail((e) => this.app.showError(e));
  }

  pollDf() {
    Rpc.stats('df').done((reply) => {
      const s = reply.stats || {};
      const xs = [], df = [], tc = [];
      for (let i = 0; i < 32; i++) {
        xs.push(i);
        df.push(num(s.df && s.df[i]) || 0);
        tc.push(num(s.adsb && s.adsb[i]) || 0);
      }
      this.barChart('df', 'chart-df', [xs, df], [{ label: 'Messages', fill: '#8e6bbf' }], { xLabel: 'DF' });
      this.barChart('adsb', 'chart-adsb', [xs, tc], [{ label: 'Messages', fill: '#2e9d57' }], { xLabel: 'type code' });
    }).fail((e) => this.app.showError(e));
  }

  // A bar chart `name` in the element `elId`: made once, then given new data. `opts.time`: the x values are day
  // starts; `opts.xLabel`: the x axis' label.
  barChart(name, elId, data, series, opts) {
    const el = document.getElementById(elId);
    if (!el || !el.clientWidth) return;
    const chart = this.charts[name];
    if (chart && chart.root.parentNode === el && chart.series.length === series.length + 1) {
      chart.setData(data);
      return;
    }
    if (chart) chart.destroy();
    el.innerHTML = '';
    const paths = bars();
    this.charts[name] = new uPlot({
      // Day starts of the month arrive in the program's local time, already shifted: show them as they are.
      tzDate: opts.time ? (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC') : undefined,
      width: el.clientWidth, height: 220, legend: { show: series.length > 1 }, cursor: { y: false, points: { show: false } },
      scales: { x: { time: opts.time === true, range: opts.time ? undefined : (u, min, max) => [min - 0.5, max + 0.5] },
        y: { range: (u, min, max) => [0, Math.max(1, max * 1.08)] } },
      axes: [axis(opts.time ? { incrs: DAY_STEPS, values: (u, ticks) => ticks.map(dayLabel) }
        : { label: opts.xLabel || '', incrs: WHOLE_STEPS }), axis({ size: 54, values: (u, ticks) => ticks.map(big) })],
      series: [opts.time ? { value: (u, t) => (t === null ? '--' : dayLabel(t)) } : {}].concat(series.map((s) => ({
        label: s.label, fill: s.fill, stroke: s.stroke || s.fill, width: s.width || 0, paths: s.line ? undefined : paths,
        points: { show: false }
      })))
    }, data, el);
  }

  drawCharts() {
    const s = this.chartData || {};
    const unit = this.app.metric ? 'km' : 'NM';
    $('#distance-unit').text('(' + unit + ')');
    // Hour of day.
    const hours = [], msgs = [], pos = [];
    for (let i = 0; i < 24; i++) {
      hours.push(i);
      msgs.push(num(s.hours && s.hours.msgs && s.hours.msgs[i]) || 0);
      pos.push(num(s.hours && s.hours.positions && s.hours.positions[i]) || 0);
    }
    this.barChart('hours', 'chart-hours', [hours, msgs, pos],
      [{ label: 'Messages', fill: 'rgba(41,182,246,0.8)' }, { label: 'Positions', fill: 'rgba(245,183,0,0.9)' }], { xLabel: 'hour' });
    // Distances: bins with a count only arrive; the rest are 0.
    const dist = s.distances && typeof s.distances === 'object' ? s.distances : {};
    let maxBin = 0;
    Object.keys(dist).forEach((k) => { maxBin = Math.max(maxBin, Number(k)); });
    const dx = [], dy = [];
    for (let i = 0; i <= Math.max(maxBin, 10); i++) {
      dx.push(i);
      dy.push(num(dist[i]) || 0);
    }
    this.barChart('distances', 'chart-distances', [dx, dy], [{ label: 'Positions', fill: '#3ddc97' }], { xLabel: unit });
    // The month: stacked bars, each series holds the running total, drawn from the top one down.
    const month = s.month || {};
    const m = asArray(month.msgs), a = asArray(month.aircrafts);
    const ms = stack(m, ['mlat', 'modes', 'adsb']);
    this.barChart('month', 'chart-month', [m.map((d) => num(d.ts) || 0), ms[2], ms[1], ms[0]], KIND_SERIES, { time: true });
    const as = stack(a, ['mlat', 'modes', 'adsb']);
    this.barChart('monthAircraft', 'chart-month-aircraft', [a.map((d) => num(d.ts) || 0), as[2], as[1], as[0]], KIND_SERIES, { time: true });
    this.drawCanvases();
  }

  drawCanvases() {
    const s = this.chartData || {};
    drawWeek(document.getElementById('chart-week'), s.hourly || {});
    drawPolar(document.getElementById('chart-polar'), s.polar || {}, this.app.metric ? 'km' : 'NM', this.app.metric);
  }

  // Every chart takes its box's width.
  resize() {
    for (const name in this.charts) {
      const chart = this.charts[name], parent = chart.root.parentNode;
      if (parent && parent.clientWidth) chart.setSize({ width: parent.clientWidth, height: chart.height });
    }
    if (this.chartData) this.drawCanvases();
  }
}
