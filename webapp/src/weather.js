/* The weather view: METAR, TAF and NOTAMs of an airport chosen in the page (kept in a cookie with the recent
 * ones), through "api" "metar", "taf" and "notam" (paged by "offset"). METAR every 3 min and TAF every hour while
 * shown (polling.js). Nothing of the outside answers is run or shown as HTML. */

import { Rpc } from './rpc.js';
import { asArray, esc, num } from './format.js';

const $ = window.jQuery;

const COOKIE = { expires: 3650, path: '/' };

// The TAF service answers an HTML page: its table rows carry the forecast; nothing of it is run or shown as HTML.
export function tafHtml(page) {
  const doc = new DOMParser().parseFromString(page, 'text/html');
  const rows = [].slice.call(doc.querySelectorAll('tr')).map((tr) =>
    [].slice.call(tr.querySelectorAll('td,th')).map((td) => td.textContent.replace(/\s+/g, ' ').trim()).filter(Boolean)
  ).filter((cells) => cells.length);
  if (!rows.length) {
    const text = (doc.body ? doc.body.textContent : page).replace(/\s+/g, ' ').trim();
    return '<p>' + esc(text || 'No forecast.') + '</p>';
  }
  return '<table class="orv-taf">' + rows.map((cells) =>
    '<tr>' + (cells.length > 1 ? '<th>' + esc(cells[0]) + '</th><td>' + esc(cells.slice(1).join(' ')) + '</td>'
      : '<td colspan="2">' + esc(cells[0]) + '</td>') + '</tr>'
  ).join('') + '</table>';
}

// The NOTAM answer arrives as text; line ends in it come through the server's writer as backslash and a letter.
export function parseNotams(data) {
  if (typeof data !== 'string') return data;
  try {
    return JSON.parse(data);
  } catch (err) {
    return JSON.parse(data.replace(/\\[nr]/g, ' '));
  }
}

export function notamHtml(n) {
  if (!n || typeof n !== 'object') return '<div class="orv-notam">' + esc(n) + '</div>';
  const id = n.notamNumber || n.id || '';
  const text = n.icaoMessage || n.traditionalMessage || n.text || n.message || JSON.stringify(n);
  const when = [n.startDate, n.endDate].filter(Boolean).join(' \u2013 ');
  return '<div class="orv-notam"><div class="orv-notam-head"><b>' + esc(id) + '</b> ' + esc(n.facilityDesignator || n.location || '') +
    ' <span class="orv-notam-when">' + esc(when) + '</span></div><pre>' + esc(text) + '</pre></div>';
}

// What a panel says first when its report could not be had.
const FAILED = {
  metar: 'The server could not get the METAR from the weather service.',
  taf: 'The server could not get the TAF from the weather service.',
  notam: 'The server could not get the NOTAMs from the NOTAM service.',
};

// A panel's failure, in one style for every panel and unlike a report: what went wrong in plain words, then the
// page's error text as it came. `reply` is the server's, or null when the page's own request failed. Spans, as the
// METAR's panel is a <pre>.
function failureBox(what, text, reply) {
  const box = $('<span class="orv-failure" role="alert">');
  const said = reply === null ? 'The page got no answer from the server.' : what;
  box.append($('<span class="orv-failure-what">').text(said));
  if (text) box.append($('<span class="orv-failure-text">').text(text));
  return box;
}

export class Weather {
  constructor(app) {
    this.app = app;
    // The NOTAM paging of the shown airport.
    this.notam = { station: null, offset: 0, total: 0 };
  }

  bind() {
    $('#station-form').on('submit', (e) => {
      e.preventDefault();
      this.setStation($('#station-input').val());
    });
    $('#station-recent').on('changed.bs.select', (e) => {
      this.setStation($(e.currentTarget).val());
    });
    $('#notam-more').on('click', () => this.loadNotams(false));
  }

  station() {
    return ($.cookie('orvane_station') || '').toUpperCase();
  }

  setStation(code) {
    code = String(code || '').trim().toUpperCase();
    if (!/^[0-9A-Z]{4}$/.test(code)) {
      this.app.showError('Give an airport as its four-letter ICAO code.');
      return;
    }
    $.cookie('orvane_station', code, COOKIE);
    const recent = ($.cookie('orvane_recent') || '').split(',').filter((c) => c && c !== code);
    recent.unshift(code);
    $.cookie('orvane_recent', recent.slice(0, 8).join(','), COOKIE);
    this.load();
  }

  // The view comes into sight, or the airport changed: everything of the airport anew.
  load() {
    const code = this.station();
    const recent = ($.cookie('orvane_recent') || '').split(',').filter(Boolean);
    $('#station-recent').html(recent.map((c) =>
      '<option value="' + esc(c) + '"' + (c === code ? ' selected' : '') + '>' + esc(c) + '</option>'
    ).join(''));
    if ($.fn.selectpicker) $('#station-recent').selectpicker('refresh');
    if (!code) return;
    $('#station-input').val(code);
    this.loadMetar();
    this.loadTaf();
    this.loadNotams(true);
  }

  loadMetar() {
    const code = this.station();
    if (!code) return;
    $('#metar-text').text('\u2026');
    Rpc.api('metar', code).done((reply) => {
      // The server's writer doubles the backslash of a line end: the text holds backslash and n.
      const lines = String(reply.data || '').split('\\n').filter((l) => l.trim());
      $('#metar-time').text(lines.length > 1 ? lines[0] : '');
      $('#metar-text').text(lines.length > 1 ? lines.slice(1).join('\n') : (lines[0] || 'No report.'));
    }).fail((e, reply) => {
      $('#metar-time').text('');
      $('#metar-text').empty().append(failureBox(FAILED.metar, e, reply));
    });
  }

  loadTaf() {
    const code = this.station();
    if (!code) return;
    $('#taf-text').text('\u2026');
    Rpc.api('taf', code).done((reply) => {
      $('#taf-text').html(tafHtml(String(reply.data || '')));
    }).fail((e, reply) => {
      $('#taf-text').empty().append(failureBox(FAILED.taf, e, reply));
    });
  }

  // The first page of NOTAMs (`fresh`), or the next one.
  loadNotams(fresh) {
    const code = this.station();
    if (!code) return;
    if (fresh) {
      this.notam = { station: code, offset: 0, total: 0 };
      $('#notam-list').empty();
      $('#notam-count').text('');
    }
    const state = this.notam;
    $('#notam-more').prop('hidden', true);
    Rpc.api('notam', code, { offset: String(state.offset) }).done((reply) => {
      if (this.notam !== state) return;
      let doc;
      try {
        doc = parseNotams(reply.data);
      } catch (err) {
        $('#notam-list').append(failureBox('Unreadable NOTAM answer.'));
        return;
      }
      const list = asArray(doc && doc.notamList);
      state.total = num(doc && doc.totalNotamCount) || 0;
      const end = num(doc && doc.endRecordCount);
      state.offset = end !== null ? end : state.offset + list.length;
      $('#notam-list').append(list.map(notamHtml).join(''));
      $('#notam-count').text(state.total ? Math.min(state.offset, state.total) + ' of ' + state.total : 'none');
      $('#notam-more').prop('hidden', !(state.offset < state.total && list.length));
    }).fail((e, reply) => {
      $('#notam-list').append(failureBox(FAILED.notam, e, reply));
    });
  }
}
