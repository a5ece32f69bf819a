/* The aircraft list: the table beside the map, sorted by a column (click a heading; again to turn the order), a
 * click on a row selects its aircraft, and the list can be hidden. The aircraft heard come first; those no longer
 * heard follow under a folded heading. Only the rows in sight are made, and each row is kept and updated in place
 * (moved when the order changes), so that the row under the pointer stays the same element from press to release. */

import { altitude, bool, esc, fmt, nowSeconds, num, speed, units } from './format.js';
import { EMERGENCY_SQUAWKS, isHeard } from './aircraft.js';

const $ = window.jQuery;

// The height of one row in pixels (css/local.css), for the rows in sight.
const ROW_HEIGHT = 23;
const COLUMNS = 10;
// How far a press on a row may move before its release, in pixels, for a selection and not a drag or a scroll: a
// finger wobbles more than a mouse.
const PRESS_SLOP = { mouse: 6, touch: 10, pen: 10 };
// The heading of the aircraft no longer heard, in the list's order of rows.
const FOLD = { fold: true };

export class AircraftList {
  constructor(app) {
    this.app = app;
    this.sort = { key: 'distance', dir: 1 };
    this.visible = true;
    // The scroll position is kept from the scroll events: reading it while rendering would force a layout each second.
    this.scroll = { top: 0, height: Math.max(600, window.innerHeight) };
    this.frame = null;
    // What the badge and the units show, and the sorted column's mark.
    this.shown = { count: undefined, units: undefined, fold: undefined };
    this.sortShown = undefined;
    // Whether the aircraft no longer heard are unfolded.
    this.silentOpen = false;
    // The rows in the table, by address: { tr, cells: [td], html: [text], cls }.
    this.rows = new Map();
    this.spacers = null;
    this.foldRow = null;
    // The press on a row, until its release: { icao, type, id, x, y, scrollTop }; whether one was released since
    // the last press anywhere (its click is to come).
    this.press = null;
    this.released = false;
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
    const body = $('#aircraft-table tbody')[0];
    const wrap = $('#list-panel .orv-table-wrap')[0];
    const toggle = (icao) => {
      if (app.model.get(icao)) app.select(app.selected === icao ? null : icao, true);
    };
    // The rows are updated each second, and a row may move between the press and the release: the browser's click
    // goes to what lies under the pointer at the release, or for a finger once the list has changed (a selection
    // shortens it on a phone), which may be another aircraft's row or the map. A press of a mouse, a finger or a pen
    // selects the row it went down on when it is released near where it went down and the list has not scrolled
    // meanwhile; one that moved is a drag or a scroll, and selects nothing, as does one that the browser took over
    // for a scroll (pointercancel). The click that follows a press released is the press's, and goes nowhere else;
    // none may follow (a long press), and a click without a pointer (detail 0: a key on a button) is never its.
    document.addEventListener('pointerdown', () => {
      this.press = null;
      this.released = false;
    }, true);
    body.addEventListener('pointerdown', (e) => {
      const row = e.target.closest('tr[data-icao]');
      if (!row || e.button !== 0 || !(e.pointerType in PRESS_SLOP)) return;
      this.press = { icao: row.getAttribute('data-icao'), type: e.pointerType, id: e.pointerId, x: e.clientX,
        y: e.clientY, scrollTop: wrap.scrollTop };
    });
    // On the document: a finger's row may leave the table before it lifts, and the release with it.
    document.addEventListener('pointerup', (e) => {
      const press = this.press;
      if (!press || e.pointerId !== press.id) return;
      this.press = null;
      this.released = true;
      if (e.button === 0 && Math.hypot(e.clientX - press.x, e.clientY - press.y) <= PRESS_SLOP[press.type] &&
          wrap.scrollTop === press.scrollTop) toggle(press.icao);
    });
    document.addEventListener('pointercancel', (e) => {
      if (this.press && e.pointerId === this.press.id) this.press = null;
    });
    document.addEventListener('click', (e) => {
      if (!this.released || !e.detail) return;
      this.released = false;
      e.stopPropagation();
      e.preventDefault();
    }, true);
    // A click on a row without a press (from the keyboard or an assistive tool) selects it.
    body.addEventListener('click', (e) => {
      if (e.target.closest('tr.orv-fold')) {
        this.silentOpen = !this.silentOpen;
        this.render();
        return;
      }
      const row = e.target.closest('tr[data-icao]');
      if (row) toggle(row.getAttribute('data-icao'));
    });
    $(wrap).on('scroll', (e) => {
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

  // The aircraft heard and those no longer heard, each sorted by the list's column.
  sortedAircraft() {
    const now = nowSeconds(), key = this.sort.key, dir = this.sort.dir;
    const heard = [], silent = [];
    for (const ac of this.app.model.list()) (isHeard(ac) ? heard : silent).push(ac);
    const order = (a, b) => {
      const x = this.sortValue(a, key, now), y = this.sortValue(b, key, now);
      // Aircraft without the value go last, whichever way the column is sorted.
      if (x === null || x === '') return (y === null || y === '') ? (a.icao < b.icao ? -1 : 1) : 1;
      if (y === null || y === '') return -1;
      if (x < y) return -dir;
      if (x > y) return dir;
      return a.icao < b.icao ? -1 : 1;
    };
    heard.sort(order);
    silent.sort(order);
    return { heard, silent };
  }

  // The cells of an aircraft's row, as HTML, and its classes.
  cellsOf(ac, now) {
    const app = this.app, f = ac.f, metric = app.metric;
    const age = num(f.Z) === null ? '' : Math.max(0, Math.round(now - num(f.Z)));
    const cls = [];
    if (ac.icao === app.selected) cls.push('selected');
    if (!isHeard(ac)) cls.push('stale');
    if (EMERGENCY_SQUAWKS[f.SQ]) cls.push('emergency');
    if (num(f.LA) === null) cls.push('nopos');
    return {
      cls: cls.join(' '),
      html: [
        f.CFL ? '<img class="orv-flag" src="' + esc(f.CFL) + '" title="' + esc(f.MC || '') + '" alt="">' : '',
        ac.icao + (bool(f.MLAT) ? ' <span class="orv-tag orv-tag-mlat">M</span>' : ''),
        esc(f.CS || ''),
        bool(f.G) ? 'ground' : fmt(altitude(f.A, metric)),
        fmt(speed(f.S, metric)),
        fmt(num(f.T)),
        fmt(num(f.D), 1),
        esc(f.SQ || ''),
        esc(f.C === undefined ? '' : f.C),
        String(age)
      ]
    };
  }

  // The row of an aircraft, made with its cells the first time it comes into sight.
  rowOf(icao) {
    let row = this.rows.get(icao);
    if (row) return row;
    const tr = document.createElement('tr');
    tr.setAttribute('data-icao', icao);
    const cells = [];
    const classes = ['orv-col-flag', 'mono', 'cs', 'num', 'num', 'num', 'num', 'mono', 'num', 'num'];
    for (let i = 0; i < COLUMNS; i++) {
      const td = document.createElement('td');
      td.className = classes[i];
      tr.appendChild(td);
      cells.push(td);
    }
    row = { tr, cells, html: new Array(COLUMNS).fill(''), cls: '' };
    this.rows.set(icao, row);
    return row;
  }

  // Only what changed is written into a row.
  update(row, ac, now) {
    const shown = this.cellsOf(ac, now);
    if (shown.cls !== row.cls) row.tr.className = row.cls = shown.cls;
    for (let i = 0; i < COLUMNS; i++) {
      if (shown.html[i] !== row.html[i]) row.cells[i].innerHTML = row.html[i] = shown.html[i];
    }
  }

  makeFixedRows(body) {
    const spacer = () => {
      const tr = document.createElement('tr');
      tr.className = 'orv-spacer';
      tr.innerHTML = '<td colspan="' + COLUMNS + '"></td>';
      return tr;
    };
    body.textContent = '';
    this.spacers = [spacer(), spacer()];
    this.foldRow = document.createElement('tr');
    this.foldRow.className = 'orv-fold';
    this.foldRow.innerHTML = '<td colspan="' + COLUMNS + '"></td>';
    body.appendChild(this.spacers[0]);
    body.appendChild(this.spacers[1]);
  }

  // Only the rows in sight are in the table (with spacers for the rest), so a list of thousands of aircraft costs
  // no more than a screenful each second.
  render() {
    const app = this.app;
    if (!this.visible || app.view !== 'map') return;
    const body = $('#aircraft-table tbody')[0];
    if (!this.spacers || this.spacers[0].parentNode !== body) this.makeFixedRows(body);
    const now = nowSeconds(), { heard, silent } = this.sortedAircraft();
    // The rows in order: the aircraft heard, the heading of those no longer heard, and those when unfolded (the
    // selected one also when folded, so that it stays in the list).
    const order = heard.slice();
    if (silent.length) {
      order.push(FOLD);
      for (const ac of silent) if (this.silentOpen || ac.icao === app.selected) order.push(ac);
    }
    const first = Math.max(0, Math.floor(this.scroll.top / ROW_HEIGHT) - 10);
    const last = Math.min(order.length, first + Math.ceil(this.scroll.height / ROW_HEIGHT) + 20);
    const wanted = new Set();
    let next = this.spacers[0].nextSibling;
    for (let i = first; i < last; i++) {
      let tr;
      if (order[i] === FOLD) {
        tr = this.foldRow;
      } else {
        const row = this.rowOf(order[i].icao);
        this.update(row, order[i], now);
        wanted.add(order[i].icao);
        tr = row.tr;
      }
      // A row in its place stays; one out of place is moved, never made anew.
      if (tr === next) next = next.nextSibling;
      else body.insertBefore(tr, next);
    }
    for (const [icao, row] of this.rows) {
      if (wanted.has(icao)) continue;
      row.tr.remove();
      this.rows.delete(icao);
    }
    const foldAt = silent.length ? heard.length : -1;
    if (foldAt < first || foldAt >= last) this.foldRow.remove();
    this.spacers[0].style.height = first * ROW_HEIGHT + 'px';
    this.spacers[1].style.height = (order.length - last) * ROW_HEIGHT + 'px';
    this.spacers[0].hidden = first === 0;
    this.spacers[1].hidden = last === order.length;

    const fold = (this.silentOpen ? '\u25be ' : '\u25b8 ') + 'No longer heard (' + silent.length + ')';
    if (fold !== this.shown.fold) this.foldRow.firstChild.textContent = this.shown.fold = fold;
    if (heard.length !== this.shown.count) {
      this.shown.count = heard.length;
      $('#list-count').text(heard.length);
    }
    const u = units(app.metric), unitText = u.alt + ' \u00b7 ' + u.spd + ' \u00b7 ' + u.dist;
    if (unitText !== this.shown.units) {
      this.shown.units = unitText;
      $('#list-units').text(unitText);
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
