/* Formatting and units: how the page reads the values of the program's replies and writes numbers, times and
 * measures as text. Pure functions, no page state: the unit system (`metric`, the replies' "M") is an argument. */

export const FT_TO_M = 0.3048;
export const KT_TO_KMH = 1.852;
export const NM_TO_M = 1852;

// Text for HTML: the five characters that matter escaped.
export function esc(text) {
  return String(text === undefined || text === null ? '' : text)
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// Values arrive as texts or numbers ("" or absent for none): a finite number, or null.
export function num(v) {
  if (v === undefined || v === null || v === '') return null;
  const n = typeof v === 'number' ? v : parseFloat(v);
  return isFinite(n) ? n : null;
}

// Flags arrive as true or "true".
export function bool(v) {
  return v === true || v === 'true';
}

export function asArray(v) {
  return Array.isArray(v) ? v : [];
}

// A number with a fixed count of decimals; '' for none.
export function fmt(n, digits) {
  return n === null || n === undefined ? '' : Number(n).toFixed(digits || 0);
}

// A large count in short form: 12.3 k, 4.56 M, 1.20 G.
export function big(n) {
  n = Number(n) || 0;
  if (n >= 1e9) return (n / 1e9).toFixed(2) + ' G';
  if (n >= 1e6) return (n / 1e6).toFixed(2) + ' M';
  if (n >= 1e4) return (n / 1e3).toFixed(1) + ' k';
  return String(Math.round(n));
}

// A span of time in its two largest units: "2d 3h", "3h 4m", "4m 5s".
export function duration(seconds) {
  seconds = Math.max(0, Math.floor(seconds));
  const d = Math.floor(seconds / 86400), h = Math.floor((seconds % 86400) / 3600), m = Math.floor((seconds % 3600) / 60);
  if (d) return d + 'd ' + h + 'h';
  if (h) return h + 'h ' + m + 'm';
  return m + 'm ' + (seconds % 60) + 's';
}

export function pad2(n) {
  return (n < 10 ? '0' : '') + n;
}

// The local time of day, 24-hour: "09:05:30". `utc`: the date's UTC fields, as for `dayMonth`.
export function clock(date, utc) {
  return utc ? pad2(date.getUTCHours()) + ':' + pad2(date.getUTCMinutes()) + ':' + pad2(date.getUTCSeconds())
    : pad2(date.getHours()) + ':' + pad2(date.getMinutes()) + ':' + pad2(date.getSeconds());
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

// Dates are written day first with the month's short English name, whatever the browser's language: "13 Dec".
// `utc`: the date's UTC fields (day starts that arrive already shifted to the program's local time).
export function dayMonth(date, utc) {
  return utc ? date.getUTCDate() + ' ' + MONTHS[date.getUTCMonth()] : date.getDate() + ' ' + MONTHS[date.getMonth()];
}

// A day of the week and of the month: "Sun 13".
export function weekDay(date, utc) {
  return utc ? WEEKDAYS[date.getUTCDay()] + ' ' + date.getUTCDate() : WEEKDAYS[date.getDay()] + ' ' + date.getDate();
}

// A local date and time of day, 24-hour: "13 Dec 2026 07:13:40". `utc`: the date's UTC fields, as for `dayMonth`.
export function dateTime(date, utc) {
  return dayMonth(date, utc) + ' ' + (utc ? date.getUTCFullYear() : date.getFullYear()) + ' ' + clock(date, utc);
}

// A UTC offset in seconds (local time minus UTC) as the zone's name: "UTC+9", "UTC-5", "UTC+5:30", "UTC+0".
export function utcOffsetName(seconds) {
  const minutes = Math.round(Math.abs(seconds) / 60);
  return 'UTC' + (seconds < 0 ? '-' : '+') + Math.floor(minutes / 60) + (minutes % 60 ? ':' + pad2(minutes % 60) : '');
}

// The label of what is in the program's time, with its offset when the program gave it (null: not given).
export function serverTimeLabel(offset) {
  return offset === null ? 'server time' : 'server time, ' + utcOffsetName(offset);
}

export function nowSeconds() {
  return Date.now() / 1000;
}

// ---------------------------------------------------------------- units: the program's values are in feet, knots
// and nautical miles (distances arrive already in the unit system of "M")

export function units(metric) {
  return metric ? { alt: 'm', spd: 'km/h', dist: 'km' } : { alt: 'ft', spd: 'kt', dist: 'NM' };
}

export function altitude(ft, metric) {
  ft = num(ft);
  if (ft === null) return null;
  return metric ? ft * FT_TO_M : ft;
}

export function speed(kt, metric) {
  kt = num(kt);
  if (kt === null) return null;
  return metric ? kt * KT_TO_KMH : kt;
}

// A vertical rate in feet per minute, as text in the unit system.
export function verticalRate(fpm, metric) {
  return metric ? fmt(num(fpm) * FT_TO_M / 60, 1) + ' m/s' : fmt(fpm) + ' ft/min';
}

// The range rings around the receiver: their radii in the unit system, the unit's length in metres and its name.
export function ringSteps(metric) {
  return metric ? { steps: [50, 100, 200, 300, 400], metres: 1000, unit: 'km' }
    : { steps: [25, 50, 100, 150, 200], metres: NM_TO_M, unit: 'NM' };
}

// The runs of neighbouring entries that have data in a table that goes round the circle (one entry per degree or
// per sector of bearing), as lists of indices in turning order; a run across north is one run. One run of every
// index when data goes all round.
export function circularRuns(has) {
  const n = has.length, gap = has.indexOf(false);
  if (gap < 0) return n ? [has.map((v, i) => i)] : [];
  const runs = [];
  let run = null;
  for (let k = 1; k <= n; k++) {
    const i = (gap + k) % n;
    if (!has[i]) run = null;
    else {
      if (!run) runs.push(run = []);
      run.push(i);
    }
  }
  return runs;
}
