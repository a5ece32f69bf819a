/* The aircraft list: the table beside the map, sorted by a column (click a heading; again to turn the order), a
 * click on a row selects its aircraft, and the list can be hidden. Only the rows in sight are made. */

import { altitude, bool, esc, fmt, nowSeconds, num, speed, units } from './format.js';
import { EMERGENCY_SQUAWKS } from './aircraft.js';

const $ = window.jQuery;

// The height of one row in pixels (css/local.css), for the rows in sight.
const ROW_HEIGHT = 23;

export class AircraftList {
  constructor(app) {
    this.app = app;
    this.sort = { key: 'distance', dir: 1 };
    this.visible = true;
    // The scroll position is kept from the scroll events: reading it while rendering would force a layout each second.
    this.scroll = { top: 0, height: Math.max(600, window.innerHeight) };
    this.frame = null;
    this.count = undefined;
    this.sortShown = undefined;
  }

  bind() {
    const app = this.app;
    $('#aircraft-table thead').on('click', 'th', (e) => {
      const key = $(e.currentTarget).data('sort');
      if (this.sort.key === key) this.sort.dir = -this.sort.dir;
      else this.sort = { key, dir: 1 };
      this.render();
    });
    // Attributes, not jQuery's .data(): an address such as 404788 must stay text.
    $('#aircraft-table tbody').on('click', 'tr[data-icao]', (e) => {
      const icao = e.currentTarget.getAttribute('data-icao');
      app.select(app.selected === icao ? null : icao, true);
    });
    $('#list-panel .orv-table-wrap').on('scroll', (e) => {
      this.scroll = { top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight };
      if (this.frame) return;
      this.frame = requestAnimationFrame(() => {
        this.frame = null;
        this.render();
      });
    });
    $('#list-hide').on('click', () => this.show(false));
    $('#list-show').on('click', () => this.show(true));
  }

  show(on) {
    this.visible = on;
    $('#list-panel').prop('hidden', !on);
    $('#list-show').prop('hidden', on);
    if (on) this.render();
  }

  sortValue(ac, key, now) {
    const f = ac.f;
    switch (key) {
      case 'country': return f.MC || '';
      case 'icao': return ac.icao;
      case 'callsign': return f.CS || '';
      case 'altitude': return num(f.A);
      case 'speed': return num(f.S);
      case 'track': return num(f.T);
      case 'distance': return num(f.D);
      case 'squawk': return f.SQ || '';
      case 'messages': return num(f.C);
      case 'age': return num(f.Z) === null ? null : now - num(f.Z);
    }
    return null;
  }

  sortedAircraft() {
    const now = nowSeconds(), key = this.sort.key, dir = this.sort.dir;
    const list = this.app.model.list();
    list.sort((a, b) => {
      const x = this.sortValue(a, key, now), y = this.sortValue(b, key, now);
      // Aircraft without the value go last, whichever way the column is sorted.
      if (x === null || x === '') return (y === null || y === '') ? (a.icao < b.icao ? -1 : 1) : 1;
      if (y === null || y === '') return -1;
      if (x < y) return -dir;
      if (x > y) return dir;
      return a.icao < b.icao ? -1 : 1;
    });
    return list;
  }

  // Only the rows in sight are made (with spacers for the rest), so a list of hundreds of aircraft costs
  // no more than a screenful each second.
  render() {
    const app = this.app;
    if (!this.visible || app.view !== 'map') return;
    const metric = app.metric, now = nowSeconds(), u = units(metric), rows = [], list = this.sortedAircraft();
    const first = Math.max(0, Math.floor(this.scroll.top / ROW_HEIGHT) - 10);
    const last = Math.min(list.length, first + Math.ceil(this.scroll.height / ROW_HEIGHT) + 20);
    if (first > 0) rows.push('<tr class="orv-spacer" style="height:' + first * ROW_HEIGHT + 'px"><td colspan="10"></td></tr>');
    for (let i = first; i < last; i++) {
      const ac = list[i], f = ac.f;
      const age = num(f.Z) === null ? '' : Math.max(0, Math.round(now - num(f.Z)));
      const cls = [];
      if (ac.icao === app.selected) cls.push('selected');
      if (bool(f.Y)) cls.push('stale');
      if (EMERGENCY_SQUAWKS[f.SQ]) cls.push('emergency');
      if (num(f.LA) === null) cls.push('nopos');
      rows.push('<tr data-icao="' + ac.icao + '" class="' + cls.join(' ') + '">' +
        '<td class="orv-col-flag">' + (f.CFL ? '<img class="orv-flag" src="' + esc(f.CFL) + '" title="' + esc(f.MC || '') + '" alt="">' : '') + '</td>' +
        '<td class="mono">' + ac.icao + (bool(f.MLAT) ? ' <span class="orv-tag orv-tag-mlat">M</span>' : '') + '</td>' +
        '<td class="cs">' + esc(f.CS || '') + '</td>' +
        '<td class="num">' + (bool(f.G) ? 'ground' : fmt(altitude(f.A, metric))) + '</td>' +
        '<td class="num">' + fmt(speed(f.S, metric)) + '</td>' +
        '<td class="num">' + fmt(num(f.T)) + '</td>' +
        '<td class="num">' + fmt(num(f.D), 1) + '</td>' +
        '<td class="mono">' + esc(f.SQ || '') + '</td>' +
        '<td class="num">' + esc(f.C === undefined ? '' : f.C) + '</td>' +
        '<td class="num">' + age + '</td></tr>');
    }
    if (last < list.length) rows.push('<tr class="orv-spacer" style="height:' + (list.length - last) * ROW_HEIGHT + 'px"><td colspan="10"></td></tr>');
    const body = $('#aircraft-table tbody')[0];
    body.innerHTML = rows.join('');
    if (list.length !== this.count) {
      this.count = list.length;
      $('#list-count').text(list.length);
      $('#list-units').text(u.alt + ' \u00b7 ' + u.spd + ' \u00b7 ' + u.dist);
    }
    const sort = this.sort;
    if (sort.key + sort.dir !== this.sortShown) {
      this.sortShown = sort.key + sort.dir;
      $('#aircraft-table th').each(function () {
        const th = $(this);
        th.toggleClass('sorted-asc', th.data('sort') === sort.key && sort.dir > 0)
          .toggleClass('sorted-desc', th.data('sort') === sort.key && sort.dir < 0);
      });
    }
  }
}
