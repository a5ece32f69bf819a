/* The log view: the program's web log, "getStats" "log" every second while shown, from the last index seen; the
 * newest 1000 lines are kept, and the table follows the end while it is scrolled there. */

import { Rpc } from './rpc.js';
import { asArray, esc, num } from './format.js';

const $ = window.jQuery;

const LEVELS = { 1: 'ERROR', 2: 'WARNING', 3: 'NOTICE', 4: 'INFO', 5: 'DEBUG' };
const MAX_LINES = 1000;

// A log line without its level ("2026-01-02 10:11:12.345  INFO     text"): the badge beside it tells the level.
export function withoutLevel(line, level) {
  const label = LEVELS[level];
  return label ? String(line).replace(new RegExp('^(\\S+ \\S+ +)' + label + ' +'), '$1') : String(line);
}

export class LogView {
  constructor(app) {
    this.app = app;
    this.index = 0;
    this.rows = 0;
    this.busy = false;
  }

  poll() {
    if (this.busy) return;
    this.busy = true;
    Rpc.stats('log', { index: this.index }).done((reply) => {
      const rows = asArray(reply.stats);
      if (!rows.length) return;
      const body = $('#log-table tbody');
      const firstIndex = num(rows[0][0]);
      if (firstIndex !== null && firstIndex <= this.index && this.index > 0) {
        // Indexes went back: the program restarted, its log starts anew.
        body.empty();
        this.rows = 0;
      }
      const html = rows.map((r) => {
        const level = num(r[1]);
        this.index = Math.max(this.index, num(r[0]) || 0);
        return '<tr class="lvl-' + level + '"><td class="num">' + esc(r[0]) + '</td><td><span class="orv-level">' +
          (LEVELS[level] || esc(r[1])) + '</span></td><td class="mono">' + esc(withoutLevel(r[2], level)) + '</td></tr>';
      }).join('');
      const wrap = body.closest('.orv-table-wrap')[0];
      const atBottom = wrap.scrollHeight - wrap.scrollTop - wrap.clientHeight < 40;
      body.append(html);
      this.rows += rows.length;
      if (this.rows > MAX_LINES) {
        body.children().slice(0, this.rows - MAX_LINES).remove();
        this.rows = MAX_LINES;
      }
      $('#log-count').text(this.rows + ' lines');
      if (atBottom) wrap.scrollTop = wrap.scrollHeight;
    }).fail((e) => this.app.showError(e)).always(() => { this.busy = false; });
  }
}
