/* The aircraft panel: the selected aircraft's flag, callsign, kind, type, registration, route (rest the pointer on
 * an airport for its details, "api" "airport"), picture (its own, else "api" "image"), its main values, register
 * entry and decoded fields; the flight profile below them is profile.js. The panel can be dragged by its head. */

import { Rpc } from './rpc.js';
import { altitude, bool, clock, esc, fmt, num, speed, units, verticalRate } from './format.js';
import { EMERGENCY_SQUAWKS } from './aircraft.js';

const $ = window.jQuery;

const REGISTER_LABELS = [
  ['RG', 'Registration'], ['MC', 'Country'], ['CY', 'Registered in'], ['MF', 'Manufacturer'], ['ITC', 'ICAO type'],
  ['TY', 'Type'], ['SN', 'Serial number'], ['PN', 'Popular name'], ['GN', 'Generic name'], ['AC', 'Class'],
  ['E', 'Engines'], ['OS', 'Ownership'], ['RO', 'Owner'], ['MW', 'MTOW'], ['YB', 'Year built'], ['UN', 'Notes'],
  ['UT', 'Tag'], ['IU', 'Info URL'], ['OF', 'Operator flag'], ['SEE', 'Times seen'], ['FR', 'Route'], ['SID', 'Receiver']
];
const ITEM_KEYS = ['CAT', 'CAT2', 'FS', 'CA', 'CF', 'DR', 'UM', 'NIC', 'NUCR', 'MBIT', 'QBIT', 'GNSS', 'VSRC', 'AST', 'IAS',
  'TAS', 'PA', 'ACAS', 'ALRT', 'SPI', 'IC', 'SSC', 'IFR', 'TS', 'RI', 'CC', 'SL', 'IIS', 'PS', 'WD', 'WS', 'TEMP', 'PRS',
  'MCP', 'MCPS', 'FMS', 'QNH', 'FCU', 'RA', 'TR', 'HAE', 'HAB', 'MACH', 'HDG', 'HRD', 'THDG', 'TTRK', 'AP', 'VNAV',
  'AHOLD', 'APPR', 'TCAS', 'TCASR', 'TAT', 'VMI', 'HDA', 'HMI'];
const ITEM_LABELS = {
  CAT: 'Category', FS: 'Flight status', CA: 'Capability', IAS: 'Indicated airspeed', TAS: 'True airspeed',
  PA: 'Emergency', ALRT: 'Alert', SPI: 'Ident', WD: 'Wind direction', WS: 'Wind speed', TEMP: 'Temperature',
  PRS: 'Static pressure', MCP: 'Selected altitude', FMS: 'FMS altitude', QNH: 'QNH', RA: 'Roll', TR: 'Track rate',
  MACH: 'Mach x1000', HDG: 'Heading', AP: 'Autopilot', VNAV: 'VNAV', AHOLD: 'Altitude hold', APPR: 'Approach',
  TCAS: 'TCAS', NIC: 'NIC', SL: 'Sensitivity', GNSS: 'GNSS - baro'
};

// Reads the photo service's answer: the first picture address found in it.
export function photoUrl(data) {
  let found = null;
  (function walk(v, key) {
    if (found || v === null || v === undefined) return;
    if (typeof v === 'string') {
      if (/^https?:\/\/\S+\.(jpe?g|png|gif|webp)(\?\S*)?$/i.test(v) || (/^https?:\/\//.test(v) && /image|src|thumb/i.test(key || ''))) found = v;
      return;
    }
    if (typeof v === 'object') {
      const keys = Object.keys(v);
      // Bigger pictures first when the answer offers several.
      keys.sort((a, b) => /large|src/i.test(b) - /large|src/i.test(a));
      keys.forEach((k) => walk(v[k], k));
    }
  })(data, '');
  return found;
}

// The airport service's answer as the tip's HTML: its name in the title and up to ten of its other fields.
export function airportHtml(code, data) {
  const fields = [];
  (function walk(v, depth) {
    if (!v || typeof v !== 'object' || depth > 3) return;
    Object.keys(v).forEach((k) => {
      const x = v[k];
      if (x !== null && typeof x === 'object') walk(x, depth + 1);
      else if (x !== '' && x !== null && fields.length < 10 && !/^(status|error|success)$/i.test(k)) fields.push([k, x]);
    });
  })(data, 0);
  const name = fields.filter((f) => /name/i.test(f[0]))[0];
  return '<b>' + esc(code) + (name ? ' \u00b7 ' + esc(name[1]) : '') + '</b><table>' + fields.filter((f) => f !== name).map((f) =>
    '<tr><td>' + esc(f[0].replace(/_/g, ' ')) + '</td><td>' + esc(f[1]) + '</td></tr>'
  ).join('') + '</table>';
}

// The picture at `url`, or the line "No picture" for none.
function showPhoto(url) {
  const photo = $('#ac-photo');
  if (url && photo.attr('src') !== url) photo.attr('src', url);
  $('.orv-ac-photo').toggleClass('orv-no-photo', !url);
}

export class AircraftPanel {
  constructor(app) {
    this.app = app;
    this.routeShown = undefined;
    // Pictures found through "api" "image", by address (null: asked, none found).
    this.images = {};
    // The airport tips' HTML, by code.
    this.airports = {};
    this.hoverTimer = null;
  }

  bind() {
    const app = this.app;
    $('#ac-close').on('click', () => app.select(null));
    $('#ac-route').on('mouseenter', '.orv-airport', (e) => this.airportHover(e.currentTarget, true))
      .on('mouseleave', '.orv-airport', (e) => this.airportHover(e.currentTarget, false));
    if ($.fn.draggable) $('#aircraft-panel').draggable({ handle: '.orv-drag', containment: '#view-map' });
  }

  show(on) {
    $('#aircraft-panel').prop('hidden', !on);
    // On a narrow screen the list makes room for the panel (css/local.css).
    $('#view-map').toggleClass('orv-has-selection', on);
  }

  render() {
    const app = this.app;
    const ac = app.aircraft[app.selected];
    if (!ac) return;
    const f = ac.f, metric = app.metric, u = units(metric);
    $('#ac-flag').attr('src', f.CFL || '/img/flags/NoFlag.bmp').attr('title', f.MC || '');
    $('#ac-callsign').text(f.CS || '(no callsign)');
    $('#ac-icao').text(ac.icao);
    let badges = '';
    if (bool(f.AB)) badges += '<img src="/img/adsb.png" alt="ADS-B" title="ADS-B">';
    if (bool(f.MLAT)) badges += '<img src="/img/mlat.png" alt="MLAT" title="MLAT">';
    if (!bool(f.AB) && !bool(f.MLAT)) badges += '<img src="/img/modes.png" alt="Mode S" title="Mode S">';
    if (bool(f.Y)) badges += '<span class="orv-silent" title="Nothing heard from it for more than 20 s">no longer heard</span>';
    $('#ac-badges').html(badges);
    $('#ac-type').text([f.MF, f.TY || f.ITC].filter(Boolean).join(' ') || 'Unknown type');
    $('#ac-reg').text([f.RG, f.RO].filter(Boolean).join(' \u00b7 '));
    this.renderRoute(f.FR || '');
    this.renderPhoto(ac);

    const main = [
      ['Altitude', bool(f.G) ? 'on ground' : (f.A !== undefined ? fmt(altitude(f.A, metric)) + ' ' + u.alt : '')],
      ['Speed', f.S !== undefined ? fmt(speed(f.S, metric)) + ' ' + u.spd : ''],
      ['Vertical rate', f.V !== undefined ? verticalRate(f.V, metric) : ''],
      ['Track', f.T !== undefined ? fmt(f.T) + '\u00b0' + (f.TAM !== undefined ? ' (' + fmt(((num(f.T) - num(f.TAM)) % 360 + 360) % 360) + '\u00b0 mag)' : '') : ''],
      ['Distance', f.D !== undefined ? fmt(f.D, 1) + ' ' + u.dist : ''],
      ['Azimuth', f.AZ !== undefined ? fmt(f.AZ) + '\u00b0' : ''],
      ['Squawk', f.SQ ? f.SQ + (EMERGENCY_SQUAWKS[f.SQ] ? ' ' + EMERGENCY_SQUAWKS[f.SQ] : '') : ''],
      ['Position', f.LA !== undefined && f.LO !== undefined ? fmt(f.LA, 4) + ', ' + fmt(f.LO, 4) : ''],
      ['Signal', f.L !== undefined ? String(f.L) : ''],
      ['Messages', f.C !== undefined ? String(f.C) : ''],
      ['First seen', f.F ? clock(new Date(num(f.F) * 1000)) : ''],
      ['Last seen', f.Z ? clock(new Date(num(f.Z) * 1000)) + (bool(f.Y) ? ' (silent)' : '') : ''],
      ['Declination', f.TAM !== undefined ? fmt(f.TAM, 1) + '\u00b0' : '']
    ];
    $('#ac-main').html(main.filter((r) => r[1] !== '').map((r) =>
      '<div><dt>' + r[0] + '</dt><dd' + (r[0] === 'Squawk' && EMERGENCY_SQUAWKS[f.SQ] ? ' class="emergency"' : '') + '>' + esc(r[1]) + '</dd></div>'
    ).join(''));
    $('#ac-register').html(REGISTER_LABELS.filter((r) => f[r[0]] !== undefined && f[r[0]] !== '').map((r) => {
      const value = String(f[r[0]]);
      const html = r[0] === 'IU' && /^https?:\/\//.test(value) ? '<a href="' + esc(value) + '" target="_blank" rel="noopener">' + esc(value) + '</a>' : esc(value);
      return '<div><dt>' + r[1] + '</dt><dd>' + html + '</dd></div>';
    }).join('') || '<div><dd class="muted">No register entry</dd></div>');
    $('#ac-items').html(ITEM_KEYS.filter((k) => f[k] !== undefined).map((k) => {
      let v = f[k];
      if (typeof v === 'boolean' || v === 'true' || v === 'false') v = bool(v) ? 'yes' : 'no';
      return '<div><dt title="' + k + '">' + (ITEM_LABELS[k] || k) + '</dt><dd>' + esc(v) + '</dd></div>';
    }).join('') || '<div><dd class="muted">None yet</dd></div>');
    app.profile.draw();
  }

  // The route as airports and separators; an airport code answers the pointer with its details.
  renderRoute(route) {
    if (route === this.routeShown) return;
    this.routeShown = route;
    const parts = route ? route.split(/([-\s\/>]+)/) : [];
    $('#ac-route').html(parts.map((p) =>
      /^[0-9A-Z]{3,4}$/.test(p) ? '<span class="orv-airport" data-code="' + p + '">' + p + '</span>'
        : '<span class="orv-route-sep">' + (p.trim() ? esc(p) : ' \u2192 ') + '</span>'
    ).join(''));
  }

  // The aircraft's own picture, else one found through "api" "image"; without either the picture's place shrinks to
  // a line that says so, leaving the room to the values.
  renderPhoto(ac) {
    const app = this.app, f = ac.f;
    const silhouette = $('#ac-silhouette');
    if (f.SURL) silhouette.attr('src', f.SURL).prop('hidden', false);
    else silhouette.prop('hidden', true);
    if (f.AURL) return showPhoto(f.AURL);
    const cached = this.images[ac.icao];
    if (cached !== undefined) return showPhoto(cached);
    showPhoto(null);
    if (!/^[0-9A-F]{6}$/.test(ac.icao)) return;
    this.images[ac.icao] = null;
    Rpc.api('image', ac.icao).done((reply) => {
      this.images[ac.icao] = photoUrl(reply.data);
      if (app.selected === ac.icao && this.images[ac.icao]) showPhoto(this.images[ac.icao]);
    }).fail((e) => {
      $('#ac-photo').attr('title', e);
    });
  }

  airportHover(el, enter) {
    const code = el.getAttribute('data-code'), tip = $('#airport-tip');
    clearTimeout(this.hoverTimer);
    if (!enter) {
      tip.prop('hidden', true);
      return;
    }
    this.hoverTimer = setTimeout(() => {
      const show = (html) => {
        const r = el.getBoundingClientRect(), host = $('#view-map')[0].getBoundingClientRect();
        tip.html(html).css({ left: r.left - host.left, top: r.bottom - host.top + 6 }).prop('hidden', false);
      };
      if (this.airports[code]) return show(this.airports[code]);
      show('<b>' + esc(code) + '</b> \u2026');
      Rpc.api('airport', String(code)).done((reply) => {
        this.airports[code] = airportHtml(code, reply.data);
        show(this.airports[code]);
      }).fail((e) => {
        show('<b>' + esc(code) + '</b><br>' + esc(e));
      });
    }, 350);
  }
}
