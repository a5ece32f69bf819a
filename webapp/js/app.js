/* Orvane web application: live map, aircraft list and details, statistics, log, weather and NOTAMs. */
(function ($, L, uPlot, Rpc) {
  'use strict';

  var FT_TO_M = 0.3048, KT_TO_KMH = 1.852, NM_TO_M = 1852;
  var LEVELS = { 1: 'ERROR', 2: 'WARNING', 3: 'NOTICE', 4: 'INFO', 5: 'DEBUG' };
  var COUNTER_LABELS = {
    TOTAL_MSG: 'Messages', MODES_MSG: 'Mode S', ADSB_MSG: 'ADS-B', MLAT_MSG: 'MLAT', MODEAC_MSG: 'Mode A/C',
    MODES_SHORT: 'Mode S short', MODES_LONG: 'Mode S long', OUTPUT_POSITIONS: 'Positions', OUTPUT_BYTES: 'Bytes out',
    ADSB_IDENT: 'Identification', ADSB_SPOS: 'Surface position', ADSB_APOS: 'Airborne position',
    ADSB_SPEED: 'Velocity', ADSB_STATUS: 'Aircraft status', ADSB_TSTATE: 'Target state', ADSB_ASTATUS: 'Operational status',
    ADSB_NOPOSITION: 'No position', ADSB_NONE: 'Other type codes'
  };
  var REGISTER_LABELS = [
    ['RG', 'Registration'], ['MC', 'Country'], ['CY', 'Registered in'], ['MF', 'Manufacturer'], ['ITC', 'ICAO type'],
    ['TY', 'Type'], ['SN', 'Serial number'], ['PN', 'Popular name'], ['GN', 'Generic name'], ['AC', 'Class'],
    ['E', 'Engines'], ['OS', 'Ownership'], ['RO', 'Owner'], ['MW', 'MTOW'], ['YB', 'Year built'], ['UN', 'Notes'],
    ['UT', 'Tag'], ['IU', 'Info URL'], ['OF', 'Operator flag'], ['SEE', 'Times seen'], ['FR', 'Route'], ['SID', 'Receiver']
  ];
  var ITEM_KEYS = ['CAT', 'CAT2', 'FS', 'CA', 'CF', 'DR', 'UM', 'NIC', 'NUCR', 'MBIT', 'QBIT', 'GNSS', 'VSRC', 'AST', 'IAS',
    'TAS', 'PA', 'ACAS', 'ALRT', 'SPI', 'IC', 'SSC', 'IFR', 'TS', 'RI', 'CC', 'SL', 'IIS', 'PS', 'WD', 'WS', 'TEMP', 'PRS',
    'MCP', 'MCPS', 'FMS', 'QNH', 'FCU', 'RA', 'TR', 'HAE', 'HAB', 'MACH', 'HDG', 'HRD', 'THDG', 'TTRK', 'AP', 'VNAV',
    'AHOLD', 'APPR', 'TCAS', 'TCASR', 'TAT', 'VMI', 'HDA', 'HMI'];
  var ITEM_LABELS = {
    CAT: 'Category', FS: 'Flight status', CA: 'Capability', IAS: 'Indicated airspeed', TAS: 'True airspeed',
    PA: 'Emergency', ALRT: 'Alert', SPI: 'Ident', WD: 'Wind direction', WS: 'Wind speed', TEMP: 'Temperature',
    PRS: 'Static pressure', MCP: 'Selected altitude', FMS: 'FMS altitude', QNH: 'QNH', RA: 'Roll', TR: 'Track rate',
    MACH: 'Mach x1000', HDG: 'Heading', AP: 'Autopilot', VNAV: 'VNAV', AHOLD: 'Altitude hold', APPR: 'Approach',
    TCAS: 'TCAS', NIC: 'NIC', SL: 'Sensitivity', GNSS: 'GNSS - baro'
  };
  var EMERGENCY_SQUAWKS = { '7500': 'Hijack', '7600': 'Radio failure', '7700': 'Emergency' };

  function esc(text) {
    return String(text === undefined || text === null ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function num(v) {
    if (v === undefined || v === null || v === '') return null;
    var n = typeof v === 'number' ? v : parseFloat(v);
    return isFinite(n) ? n : null;
  }

  function bool(v) {
    return v === true || v === 'true';
  }

  function fmt(n, digits) {
    return n === null || n === undefined ? '' : Number(n).toFixed(digits || 0);
  }

  function big(n) {
    n = Number(n) || 0;
    if (n >= 1e9) return (n / 1e9).toFixed(2) + ' G';
    if (n >= 1e6) return (n / 1e6).toFixed(2) + ' M';
    if (n >= 1e4) return (n / 1e3).toFixed(1) + ' k';
    return String(Math.round(n));
  }

  function duration(seconds) {
    seconds = Math.max(0, Math.floor(seconds));
    var d = Math.floor(seconds / 86400), h = Math.floor((seconds % 86400) / 3600), m = Math.floor((seconds % 3600) / 60);
    if (d) return d + 'd ' + h + 'h';
    if (h) return h + 'h ' + m + 'm';
    return m + 'm ' + (seconds % 60) + 's';
  }

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  function clock(date) {
    return pad2(date.getHours()) + ':' + pad2(date.getMinutes()) + ':' + pad2(date.getSeconds());
  }

  // Texts that look like numbers arrive as numbers: addresses, squawks and callsigns get their form back.
  function normalise(key, v) {
    if (key === 'I') return String(v).toUpperCase().padStart(6, '0');
    if (key === 'SQ') return String(v).padStart(4, '0');
    if (key === 'CS' || key === 'FR' || key === 'SID' || key === 'RG') return String(v).trim();
    return v;
  }

  function asArray(v) {
    return Array.isArray(v) ? v : [];
  }

  function nowSeconds() {
    return Date.now() / 1000;
  }

  function OrvaneApp() {
    this.view = 'map';
    this.epoch = 0;
    this.startTime = null;
    this.metric = false;
    this.aircraft = {};
    this.selected = null;
    this.trackTid = 0;
    this.profile = null;
    this.flightsBusy = false;
    this.sort = { key: 'distance', dir: 1 };
    this.logIndex = 0;
    this.logRows = 0;
    this.counters = null;
    this.counterHistory = [];
    this.charts = {};
    this.images = {};
    this.airports = {};
    this.points = { receiver: null, reference: null, extra: '' };
    this.centred = false;
    this.perf = { flights: [], tracks: [] };
    this.notam = { station: null, offset: 0, total: 0 };
    this.listVisible = true;
    this.listScroll = { top: 0, height: Math.max(600, window.innerHeight) };
    this.timers = [];
  }

  OrvaneApp.prototype = {
    // ---------------------------------------------------------------- start-up and scheduling

    start: function () {
      var self = this;
      this.bindUi();
      this.setView((location.hash || '#map').slice(1), true);
      // The map key comes first; without one (an error reply) the embedded base map serves alone.
      Rpc.call('googleKey', {}).then(function (reply) {
        return reply.key;
      }, function () {
        return null;
      }).always(function (key) {
        // A key of digits arrives as a number.
        self.initMap(key !== null && key !== undefined && key !== '' ? String(key) : null);
        Rpc.stats('ver').done(function (reply) {
          $('#pill-version').text(reply.stats && reply.stats.version ? String(reply.stats.version) : '');
        }).fail(function (e) { self.showError(e); });
        self.fullRedraw();
        self.every(1000, function () { self.tick(); });
        self.every(5000, function () { self.tick5(); });
        self.every(9000, function () { if (self.view === 'map') self.pollPolar(); });
        self.every(60000, function () { if (self.view === 'stats') self.pollCharts(); });
        self.every(180000, function () { if (self.view === 'weather') self.loadMetar(); });
        self.every(3600000, function () { if (self.view === 'weather') self.loadTaf(); });
        self.pollCounters();
        self.enterView(self.view);
      });
    },

    every: function (ms, fn) {
      this.timers.push(setInterval(fn, ms));
    },

    tick: function () {
      $('#pill-clock').text(clock(new Date()));
      this.pollCounters();
      if (this.view === 'map') this.pollFlights();
      if (this.view === 'log') this.pollLog();
    },

    tick5: function () {
      if (this.view === 'stats') this.pollDf();
      if (this.view === 'map' && this.selected) this.pollProfile();
    },

    setView: function (view, quiet) {
      if (['map', 'stats', 'log', 'weather'].indexOf(view) < 0) view = 'map';
      this.view = view;
      $('.orv-tabs li').removeClass('active');
      $('.orv-tabs a[data-view="' + view + '"]').parent().addClass('active');
      $('.orv-view').removeClass('active');
      $('#view-' + view).addClass('active');
      if (!quiet) this.enterView(view);
    },

    enterView: function (view) {
      if (view === 'map') {
        if (this.map) this.map.invalidateSize();
        this.pollFlights();
        this.pollPolar();
      } else if (view === 'stats') {
        this.renderCounterCards();
        this.pollCharts();
        this.pollDf();
      } else if (view === 'log') {
        this.pollLog();
      } else if (view === 'weather') {
        this.loadWeather();
      }
    },

    showError: function (text) {
      var bar = $('#error-bar');
      $('#error-text').text(text);
      bar.prop('hidden', false);
      clearTimeout(this.errorTimer);
      this.errorTimer = setTimeout(function () { bar.prop('hidden', true); }, 10000);
    },

    bindUi: function () {
      var self = this;
      $('.orv-tabs a').on('click', function (e) {
        e.preventDefault();
        var view = $(this).data('view');
        history.replaceState(null, '', '#' + view);
        self.setView(view);
      });
      $('#aircraft-table thead').on('click', 'th', function () {
        var key = $(this).data('sort');
        if (self.sort.key === key) self.sort.dir = -self.sort.dir;
        else self.sort = { key: key, dir: 1 };
        self.renderList();
      });
      // Attributes, not jQuery's .data(): an address such as 404788 must stay text.
      $('#aircraft-table tbody').on('click', 'tr[data-icao]', function () {
        var icao = this.getAttribute('data-icao');
        self.select(self.selected === icao ? null : icao, true);
      });
      $('#list-panel .orv-table-wrap').on('scroll', function () {
        self.listScroll = { top: this.scrollTop, height: this.clientHeight };
        if (self.listFrame) return;
        self.listFrame = requestAnimationFrame(function () {
          self.listFrame = null;
          self.renderList();
        });
      });
      $('#list-hide').on('click', function () { self.showList(false); });
      $('#list-show').on('click', function () { self.showList(true); });
      $('#ac-close').on('click', function () { self.select(null); });
      $('#ac-route').on('mouseenter', '.orv-airport', function () { self.airportHover(this, true); })
        .on('mouseleave', '.orv-airport', function () { self.airportHover(this, false); });
      $('#station-form').on('submit', function (e) {
        e.preventDefault();
        self.setStation($('#station-input').val());
      });
      $('#station-recent').on('changed.bs.select', function () {
        self.setStation($(this).val());
      });
      $('#notam-more').on('click', function () { self.loadNotams(false); });
      if ($.fn.draggable) $('#aircraft-panel').draggable({ handle: '.orv-drag', containment: '#view-map' });
      $(window).on('resize', function () { self.resizeCharts(); });
    },

    showList: function (on) {
      this.listVisible = on;
      $('#list-panel').prop('hidden', !on);
      $('#list-show').prop('hidden', on);
      if (on) this.renderList();
    },

    // ---------------------------------------------------------------- the map

    initMap: function (key) {
      var self = this;
      var renderer = L.canvas({ padding: 0.3 });
      this.map = L.map('map', { zoomControl: true, worldCopyJump: true, preferCanvas: false, minZoom: 2, maxZoom: 14 })
        .setView([30, 0], 3);
      var base = window.OrvaneBaseMap.layer(renderer).addTo(this.map);
      this.map.attributionControl.setPrefix('Leaflet').addAttribution('Natural Earth');
      if (key) {
        // With a key the owner asked for an outside map; it is offered, never forced, so an offline wall
        // screen keeps its embedded map.
        var online = L.tileLayer('https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png',
          { maxZoom: 18, attribution: '&copy; OpenStreetMap contributors' });
        L.control.layers({ 'Embedded map': base, 'Online map': online }).addTo(this.map);
      }
      this.rangeLayer = L.layerGroup().addTo(this.map);
      this.pointLayer = L.layerGroup().addTo(this.map);
      this.trackLayer = L.layerGroup().addTo(this.map);
      this.aircraftLayer = L.layerGroup().addTo(this.map);
      this.map.on('click', function () { if (self.selected) self.select(null); });
      this.map.on('movestart', function (e) { if (e.hard !== true && self.mapReady) self.centred = true; });
      this.mapReady = true;
    },

    updatePoints: function (counters, additional) {
      var receiver = num(counters.RECEIVER_LAT) !== null ? [num(counters.RECEIVER_LAT), num(counters.RECEIVER_LON)] : null;
      var reference = num(counters.REFPOINT_LAT) !== null
        ? [num(counters.REFPOINT_LAT), num(counters.REFPOINT_LON), String(counters.REFPOINT_LABEL || '')] : null;
      var extra = JSON.stringify(additional || '');
      var key = JSON.stringify([receiver, reference, extra, this.metric]);
      if (!this.map || key === this.pointsKey) return;
      this.pointsKey = key;
      this.points = { receiver: receiver, reference: reference };
      this.pointLayer.clearLayers();
      if (receiver) {
        L.pointMarker(receiver, '/img/tower.png', 'Receiver', 32).addTo(this.pointLayer);
        var unit = this.metric ? 1000 : NM_TO_M;
        var steps = this.metric ? [50, 100, 200, 300, 400] : [25, 50, 100, 150, 200];
        for (var i = 0; i < steps.length; i++) {
          L.circle(receiver, { radius: steps[i] * unit, color: '#2a3d57', weight: 1, fill: false, interactive: false })
            .addTo(this.pointLayer);
          var north = L.latLng(receiver[0] + (steps[i] * unit) / 111320, receiver[1]);
          L.marker(north, { interactive: false, keyboard: false,
            icon: L.divIcon({ className: 'orv-ring-label', html: steps[i] + (this.metric ? ' km' : ' NM'), iconSize: [60, 14], iconAnchor: [30, 7] })
          }).addTo(this.pointLayer);
        }
        if (!this.centred) {
          this.centred = true;
          this.map.setView(receiver, 7);
        }
      }
      if (reference) {
        L.pointMarker([reference[0], reference[1]], '/img/location.png', reference[2] || 'Reference point', 24)
          .bindTooltip(esc(reference[2] || 'Reference point'), { permanent: true, direction: 'right', className: 'orv-point-label' })
          .addTo(this.pointLayer);
      }
      asArray(additional).forEach(function (p) {
        var lat = num(p.lattitude), lon = num(p.longtitude);
        if (lat === null || lon === null) return;
        L.pointMarker([lat, lon], '/img/addpoint.png', String(p.label || ''), 20)
          .bindTooltip(esc(p.label || ''), { permanent: true, direction: 'right', className: 'orv-point-label' })
          .addTo(this.pointLayer);
      }, this);
    },

    pollPolar: function () {
      var self = this;
      if (!this.map) return;
      Rpc.stats('polarDistances').done(function (reply) {
        var ring = [];
        asArray(reply.stats && reply.stats.polarDistances).forEach(function (p) {
          if (Array.isArray(p) && p.length >= 2 && num(p[0]) !== null) ring.push([num(p[0]), num(p[1])]);
        });
        self.rangeLayer.clearLayers();
        if (ring.length >= 3) {
          self.rangeOutline = L.polygon(ring, { color: '#3ddc97', weight: 1.5, opacity: 0.8, fillColor: '#3ddc97',
            fillOpacity: 0.06, dashArray: '4 4', interactive: false }).addTo(self.rangeLayer);
        }
      }).fail(function (e) { self.showError(e); });
    },

    // ---------------------------------------------------------------- aircraft: the incremental protocol

    fullRedraw: function () {
      var self = this;
      if (this.flightsBusy) {
        this.redrawPending = true;
        return;
      }
      this.flightsBusy = true;
      var t0 = performance.now();
      Rpc.stats('tracks').done(function (reply) {
        var t1 = performance.now();
        self.clearAircraft();
        self.applyFlights(reply.stats || {}, true, self.selected);
        self.perf.tracks.push({ roundTripMs: t1 - t0, applyMs: performance.now() - t1 });
      }).fail(function (e) { self.showError(e); }).always(function () {
        self.flightsBusy = false;
        self.redrawPending = false;
      });
    },

    pollFlights: function () {
      var self = this;
      if (!this.map) return;
      if (this.redrawPending) return this.fullRedraw();
      if (this.flightsBusy) return;
      this.flightsBusy = true;
      var data = { id: this.epoch };
      if (this.selected) {
        data.icao = this.selected;
        data.tid = this.trackTid;
      }
      var t0 = performance.now();
      Rpc.stats('flights', data).done(function (reply) {
        var t1 = performance.now();
        var stats = reply.stats || {};
        var count = asArray(stats.flights).length;
        if (self.startTime !== null && stats.s !== undefined && String(stats.s) !== String(self.startTime)) {
          // The program restarted: everything we hold is from its previous run.
          self.startTime = stats.s;
          self.flightsBusy = false;
          self.fullRedraw();
          return;
        }
        if (stats.s !== undefined) self.startTime = stats.s;
        self.applyFlights(stats, false, data.icao || null);
        var t2 = performance.now();
        self.perf.flights.push({ roundTripMs: t2 - t0, applyMs: t2 - t1, objects: count, at: Date.now() });
        if (self.perf.flights.length > 1200) self.perf.flights.splice(0, 600);
      }).fail(function (e) { self.showError(e); }).always(function () {
        self.flightsBusy = false;
      });
    },

    clearAircraft: function () {
      for (var icao in this.aircraft) this.removeAircraft(icao, true);
      this.epoch = 0;
      this.trackTid = 0;
      if (this.profile) this.profile = { icao: this.profile.icao, tid: 0, alt: [], speed: [], takeOff: null };
    },

    // `trackOf` is the aircraft whose track the request asked for: only then does the reply's epoch become the
    // point from which its track goes on (a reply asked before a new selection carries none of its track).
    applyFlights: function (stats, full, trackOf) {
      this.metric = bool(stats.M);
      var flights = asArray(stats.flights);
      var changed = {};
      for (var i = 0; i < flights.length; i++) {
        var obj = flights[i];
        if (!obj || typeof obj !== 'object' || !('I' in obj)) continue;
        var icao = normalise('I', obj.I);
        if (bool(obj.R)) {
          this.removeAircraft(icao);
          continue;
        }
        var ac = this.aircraft[icao];
        if (!ac) ac = this.aircraft[icao] = { icao: icao, f: {}, track: [], marker: null };
        // The program dropped this aircraft's track (an impossible jump): so do we; the points that follow in
        // the same object are the new track.
        if (bool(obj.FSYNC)) {
          ac.track = [];
          if (icao === this.selected) this.resetProfile();
        }
        for (var key in obj) {
          if (key === 'I' || key === 'TRACK' || key === 'FSYNC') continue;
          var v = obj[key];
          if (v === '') delete ac.f[key];
          else ac.f[key] = normalise(key, v);
        }
        if (obj.TRACK) this.appendTrack(ac, asArray(obj.TRACK));
        changed[icao] = ac;
      }
      if (stats.epoch !== undefined) {
        this.epoch = Number(stats.epoch) || 0;
        if (this.selected && trackOf === this.selected) this.trackTid = this.epoch;
      }
      for (var c in changed) this.updateMarker(changed[c]);
      if (this.selected && (changed[this.selected] || full)) {
        this.drawTrack();
        this.renderPanel();
      }
      this.renderList();
    },

    appendTrack: function (ac, points) {
      for (var i = 0; i < points.length; i++) {
        var p = points[i];
        if (!Array.isArray(p) || p.length < 3) continue;
        var point = [num(p[0]), num(p[1]), num(p[2]), p[3] === 'U'];
        var last = ac.track[ac.track.length - 1];
        // A point added in the epoch that we last asked from comes again: keep it once.
        if (last && last[0] === point[0] && last[1] === point[1] && last[2] === point[2]) continue;
        ac.track.push(point);
      }
    },

    removeAircraft: function (icao, quiet) {
      var ac = this.aircraft[icao];
      if (!ac) return;
      if (ac.marker) this.aircraftLayer.removeLayer(ac.marker);
      delete this.aircraft[icao];
      if (icao === this.selected && !quiet) this.select(null);
    },

    kindOf: function (ac) {
      if (ac.icao === this.selected) return 'selected';
      return bool(ac.f.MLAT) ? 'mlat' : 'adsb';
    },

    updateMarker: function (ac) {
      var lat = num(ac.f.LA), lon = num(ac.f.LO);
      if (lat === null || lon === null) {
        if (ac.marker) {
          this.aircraftLayer.removeLayer(ac.marker);
          ac.marker = null;
        }
        return;
      }
      var self = this;
      var label = ac.f.CS || '';
      if (!ac.marker) {
        ac.marker = L.aircraftMarker([lat, lon], { kind: this.kindOf(ac), angle: num(ac.f.T) || 0, label: esc(label) });
        ac.marker.icao = ac.icao;
        ac.marker.on('click', function (e) {
          L.DomEvent.stopPropagation(e);
          self.select(ac.icao, false);
        });
        ac.marker.addTo(this.aircraftLayer);
      } else {
        var at = ac.marker.getLatLng();
        if (at.lat !== lat || at.lng !== lon) ac.marker.setLatLng([lat, lon]);
        ac.marker.setAngle(num(ac.f.T) || 0);
        ac.marker.setKind(this.kindOf(ac));
        ac.marker.setLabel(esc(label));
      }
      ac.marker.setStale(bool(ac.f.Y));
    },

    select: function (icao, centre) {
      var old = this.selected;
      this.selected = icao || null;
      this.trackTid = 0;
      if (old && this.aircraft[old]) this.updateMarker(this.aircraft[old]);
      this.trackLayer.clearLayers();
      this.trackLine = null;
      if (!this.selected) {
        this.profile = null;
        $('#aircraft-panel').prop('hidden', true);
        this.renderList();
        return;
      }
      var ac = this.aircraft[this.selected];
      if (ac) {
        // The whole track comes with the next reply (track since 0).
        ac.track = [];
        this.updateMarker(ac);
        if (centre && ac.marker) this.map.panTo(ac.marker.getLatLng());
      }
      this.resetProfile();
      $('#aircraft-panel').prop('hidden', false);
      this.renderPanel();
      this.renderList();
      this.pollFlights();
      this.pollProfile();
    },

    drawTrack: function () {
      var ac = this.aircraft[this.selected];
      this.trackLayer.clearLayers();
      this.trackLine = null;
      if (!ac || !ac.track.length) return;
      var segments = [[]];
      for (var i = 0; i < ac.track.length; i++) {
        var p = ac.track[i];
        if (p[3] && segments[segments.length - 1].length) segments.push([]);
        segments[segments.length - 1].push([p[0], p[1]]);
      }
      var lat = num(ac.f.LA), lon = num(ac.f.LO);
      if (lat !== null && lon !== null) segments[segments.length - 1].push([lat, lon]);
      this.trackLine = L.polyline(segments, { color: '#ff5d5d', weight: 2.5, opacity: 0.9, interactive: false })
        .addTo(this.trackLayer);
      var first = ac.track[0];
      L.circleMarker([first[0], first[1]], { radius: 3, color: '#ff5d5d', fillOpacity: 1, interactive: false })
        .addTo(this.trackLayer);
    },

    // ---------------------------------------------------------------- the list

    units: function () {
      return this.metric ? { alt: 'm', spd: 'km/h', dist: 'km' } : { alt: 'ft', spd: 'kt', dist: 'NM' };
    },

    altitude: function (ft) {
      ft = num(ft);
      if (ft === null) return null;
      return this.metric ? ft * FT_TO_M : ft;
    },

    speed: function (kt) {
      kt = num(kt);
      if (kt === null) return null;
      return this.metric ? kt * KT_TO_KMH : kt;
    },

    sortValue: function (ac, key, now) {
      var f = ac.f;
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
    },

    sortedAircraft: function () {
      var self = this, now = nowSeconds(), key = this.sort.key, dir = this.sort.dir;
      var list = [];
      for (var icao in this.aircraft) list.push(this.aircraft[icao]);
      list.sort(function (a, b) {
        var x = self.sortValue(a, key, now), y = self.sortValue(b, key, now);
        // Aircraft without the value go last, whichever way the column is sorted.
        if (x === null || x === '') return (y === null || y === '') ? (a.icao < b.icao ? -1 : 1) : 1;
        if (y === null || y === '') return -1;
        if (x < y) return -dir;
        if (x > y) return dir;
        return a.icao < b.icao ? -1 : 1;
      });
      return list;
    },

    // Only the rows in sight are made (with spacers for the rest), so a list of hundreds of aircraft costs
    // no more than a screenful each second.
    renderList: function () {
      if (!this.listVisible || this.view !== 'map') return;
      var now = nowSeconds(), u = this.units(), rows = [], list = this.sortedAircraft();
      // The scroll position is kept from the scroll events: reading it here would force a layout each second.
      var rowHeight = 23;
      var first = Math.max(0, Math.floor(this.listScroll.top / rowHeight) - 10);
      var last = Math.min(list.length, first + Math.ceil(this.listScroll.height / rowHeight) + 20);
      if (first > 0) rows.push('<tr class="orv-spacer" style="height:' + first * rowHeight + 'px"><td colspan="10"></td></tr>');
      for (var i = first; i < last; i++) {
        var ac = list[i], f = ac.f;
        var age = num(f.Z) === null ? '' : Math.max(0, Math.round(now - num(f.Z)));
        var cls = [];
        if (ac.icao === this.selected) cls.push('selected');
        if (bool(f.Y)) cls.push('stale');
        if (EMERGENCY_SQUAWKS[f.SQ]) cls.push('emergency');
        if (num(f.LA) === null) cls.push('nopos');
        rows.push('<tr data-icao="' + ac.icao + '" class="' + cls.join(' ') + '">' +
          '<td class="orv-col-flag">' + (f.CFL ? '<img class="orv-flag" src="' + esc(f.CFL) + '" title="' + esc(f.MC || '') + '" alt="">' : '') + '</td>' +
          '<td class="mono">' + ac.icao + (bool(f.MLAT) ? ' <span class="orv-tag orv-tag-mlat">M</span>' : '') + '</td>' +
          '<td class="cs">' + esc(f.CS || '') + '</td>' +
          '<td class="num">' + (bool(f.G) ? 'ground' : fmt(this.altitude(f.A))) + '</td>' +
          '<td class="num">' + fmt(this.speed(f.S)) + '</td>' +
          '<td class="num">' + fmt(num(f.T)) + '</td>' +
          '<td class="num">' + fmt(num(f.D), 1) + '</td>' +
          '<td class="mono">' + esc(f.SQ || '') + '</td>' +
          '<td class="num">' + esc(f.C === undefined ? '' : f.C) + '</td>' +
          '<td class="num">' + age + '</td></tr>');
      }
      if (last < list.length) rows.push('<tr class="orv-spacer" style="height:' + (list.length - last) * rowHeight + 'px"><td colspan="10"></td></tr>');
      var body = $('#aircraft-table tbody')[0];
      body.innerHTML = rows.join('');
      if (list.length !== this.listCount) {
        this.listCount = list.length;
        $('#list-count').text(list.length);
        $('#list-units').text(u.alt + ' \u00b7 ' + u.spd + ' \u00b7 ' + u.dist);
      }
      var sort = this.sort;
      if (sort.key + sort.dir !== this.sortShown) {
        this.sortShown = sort.key + sort.dir;
        $('#aircraft-table th').each(function () {
          var th = $(this);
          th.toggleClass('sorted-asc', th.data('sort') === sort.key && sort.dir > 0)
            .toggleClass('sorted-desc', th.data('sort') === sort.key && sort.dir < 0);
        });
      }
    },

    // ---------------------------------------------------------------- the aircraft panel

    renderPanel: function () {
      var ac = this.aircraft[this.selected];
      if (!ac) return;
      var f = ac.f, u = this.units(), self = this;
      $('#ac-flag').attr('src', f.CFL || '/img/flags/NoFlag.bmp').attr('title', f.MC || '');
      $('#ac-callsign').text(f.CS || '(no callsign)');
      $('#ac-icao').text(ac.icao);
      var badges = '';
      if (bool(f.AB)) badges += '<img src="/img/adsb.png" alt="ADS-B" title="ADS-B">';
      if (bool(f.MLAT)) badges += '<img src="/img/mlat.png" alt="MLAT" title="MLAT">';
      if (!bool(f.AB) && !bool(f.MLAT)) badges += '<img src="/img/modes.png" alt="Mode S" title="Mode S">';
      $('#ac-badges').html(badges);
      $('#ac-type').text([f.MF, f.TY || f.ITC].filter(Boolean).join(' ') || 'Unknown type');
      $('#ac-reg').text([f.RG, f.RO].filter(Boolean).join(' \u00b7 '));
      this.renderRoute(f.FR || '');
      this.renderPhoto(ac);

      var main = [
        ['Altitude', bool(f.G) ? 'on ground' : (f.A !== undefined ? fmt(this.altitude(f.A)) + ' ' + u.alt : '')],
        ['Speed', f.S !== undefined ? fmt(this.speed(f.S)) + ' ' + u.spd : ''],
        ['Vertical rate', f.V !== undefined ? (this.metric ? fmt(num(f.V) * FT_TO_M / 60, 1) + ' m/s' : fmt(f.V) + ' ft/min') : ''],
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
      $('#ac-main').html(main.filter(function (r) { return r[1] !== ''; }).map(function (r) {
        return '<div><dt>' + r[0] + '</dt><dd' + (r[0] === 'Squawk' && EMERGENCY_SQUAWKS[f.SQ] ? ' class="emergency"' : '') + '>' + esc(r[1]) + '</dd></div>';
      }).join(''));
      $('#ac-register').html(REGISTER_LABELS.filter(function (r) { return f[r[0]] !== undefined && f[r[0]] !== ''; }).map(function (r) {
        var value = String(f[r[0]]);
        var html = r[0] === 'IU' && /^https?:\/\//.test(value) ? '<a href="' + esc(value) + '" target="_blank" rel="noopener">' + esc(value) + '</a>' : esc(value);
        return '<div><dt>' + r[1] + '</dt><dd>' + html + '</dd></div>';
      }).join('') || '<div><dd class="muted">No register entry</dd></div>');
      $('#ac-items').html(ITEM_KEYS.filter(function (k) { return f[k] !== undefined; }).map(function (k) {
        var v = f[k];
        if (typeof v === 'boolean' || v === 'true' || v === 'false') v = bool(v) ? 'yes' : 'no';
        return '<div><dt title="' + k + '">' + (ITEM_LABELS[k] || k) + '</dt><dd>' + esc(v) + '</dd></div>';
      }).join('') || '<div><dd class="muted">None yet</dd></div>');
      self.drawProfile();
    },

    renderRoute: function (route) {
      if (route === this.routeShown) return;
      this.routeShown = route;
      var parts = route ? route.split(/([-\s\/>]+)/) : [];
      $('#ac-route').html(parts.map(function (p) {
        return /^[0-9A-Z]{3,4}$/.test(p) ? '<span class="orv-airport" data-code="' + p + '">' + p + '</span>'
          : '<span class="orv-route-sep">' + (p.trim() ? esc(p) : ' \u2192 ') + '</span>';
      }).join(''));
    },

    renderPhoto: function (ac) {
      var self = this, f = ac.f, photo = $('#ac-photo');
      var silhouette = $('#ac-silhouette');
      if (f.SURL) silhouette.attr('src', f.SURL).prop('hidden', false);
      else silhouette.prop('hidden', true);
      if (f.AURL) {
        if (photo.attr('src') !== f.AURL) photo.attr('src', f.AURL);
        return;
      }
      var cached = this.images[ac.icao];
      if (cached !== undefined) {
        photo.attr('src', cached || '/img/aircraft.jpg');
        return;
      }
      photo.attr('src', '/img/aircraft.jpg');
      if (!/^[0-9A-F]{6}$/.test(ac.icao)) return;
      this.images[ac.icao] = null;
      Rpc.api('image', ac.icao).done(function (reply) {
        self.images[ac.icao] = OrvaneApp.photoUrl(reply.data);
        if (self.selected === ac.icao && self.images[ac.icao]) $('#ac-photo').attr('src', self.images[ac.icao]);
      }).fail(function (e) {
        $('#ac-photo').attr('title', e);
      });
    },

    airportHover: function (el, enter) {
      var self = this, code = el.getAttribute('data-code'), tip = $('#airport-tip');
      clearTimeout(this.hoverTimer);
      if (!enter) {
        tip.prop('hidden', true);
        return;
      }
      this.hoverTimer = setTimeout(function () {
        var show = function (html) {
          var r = el.getBoundingClientRect(), host = $('#view-map')[0].getBoundingClientRect();
          tip.html(html).css({ left: r.left - host.left, top: r.bottom - host.top + 6 }).prop('hidden', false);
        };
        if (self.airports[code]) return show(self.airports[code]);
        show('<b>' + esc(code) + '</b> \u2026');
        Rpc.api('airport', String(code)).done(function (reply) {
          self.airports[code] = OrvaneApp.airportHtml(code, reply.data);
          show(self.airports[code]);
        }).fail(function (e) {
          show('<b>' + esc(code) + '</b><br>' + esc(e));
        });
      }, 350);
    },

    // ---------------------------------------------------------------- the flight profile

    resetProfile: function () {
      this.profile = this.selected ? { icao: this.selected, tid: 0, alt: [], speed: [], takeOff: null } : null;
      if (this.charts.profile) {
        this.charts.profile.destroy();
        delete this.charts.profile;
      }
    },

    pollProfile: function () {
      var self = this, profile = this.profile;
      if (!profile || this.profileBusy) return;
      this.profileBusy = true;
      Rpc.stats('track', { icao: profile.icao, tid: profile.tid }).done(function (reply) {
        if (self.profile !== profile) return;
        var stats = reply.stats || {};
        var add = function (into, points) {
          var last = into.length ? into[into.length - 1][0] : -Infinity;
          asArray(points).forEach(function (p) {
            var t = num(p[0]), v = num(p[1]);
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
        self.drawProfile();
      }).fail(function (e) { self.showError(e); }).always(function () { self.profileBusy = false; });
    },

    drawProfile: function () {
      var profile = this.profile, el = document.getElementById('ac-profile');
      var takeOff = profile && profile.takeOff;
      $('#ac-takeoff').text(takeOff && num(takeOff.timestamp) ? 'Take-off ' + clock(new Date(num(takeOff.timestamp))) +
        ' at ' + fmt(this.speed(takeOff.speed)) + ' ' + this.units().spd : '');
      if (!profile || !el || (!profile.alt.length && !profile.speed.length)) {
        $(el).addClass('empty');
        return;
      }
      $(el).removeClass('empty');
      var times = {}, i;
      for (i = 0; i < profile.alt.length; i++) times[profile.alt[i][0]] = true;
      for (i = 0; i < profile.speed.length; i++) times[profile.speed[i][0]] = true;
      var xs = Object.keys(times).map(Number).sort(function (a, b) { return a - b; });
      var altAt = {}, spdAt = {};
      profile.alt.forEach(function (p) { altAt[p[0]] = p[1]; });
      profile.speed.forEach(function (p) { spdAt[p[0]] = p[1]; });
      var self = this;
      var data = [xs.map(function (t) { return t / 1000; }),
        xs.map(function (t) { return altAt[t] === undefined ? null : self.altitude(altAt[t]); }),
        xs.map(function (t) { return spdAt[t] === undefined ? null : self.speed(spdAt[t]); })];
      if (xs.length > 600) {
        var alt = window.OrvaneCharts.downsample(data[0], data[1].map(function (v) { return v || 0; }), 600);
        data = [alt[0], alt[1], alt[0].map(function (x) { var v = spdAt[x * 1000]; return v === undefined ? null : self.speed(v); })];
      }
      var u = this.units();
      var chart = this.charts.profile;
      if (chart && chart.root.parentNode === el) {
        chart.setData(data);
        return;
      }
      el.innerHTML = '';
      this.charts.profile = new uPlot({
        width: el.clientWidth || 380, height: 140, legend: { show: true }, cursor: { y: false },
        scales: { x: { time: true }, alt: { range: function (u, min, max) { return [0, Math.max(1000, max * 1.1)]; } }, spd: {} },
        axes: [window.OrvaneCharts.axis(),
          window.OrvaneCharts.axis({ scale: 'alt', label: u.alt, size: 50 }),
          window.OrvaneCharts.axis({ scale: 'spd', side: 1, label: u.spd, grid: { show: false }, size: 44 })],
        series: [{}, { label: 'Altitude', scale: 'alt', stroke: '#29b6f6', width: 2, fill: 'rgba(41,182,246,0.12)', spanGaps: true },
          { label: 'Speed', scale: 'spd', stroke: '#f5b700', width: 1.5, spanGaps: true }]
      }, data, el);
    },

    // ---------------------------------------------------------------- counters and statistics

    pollCounters: function () {
      var self = this;
      if (this.countersBusy) return;
      this.countersBusy = true;
      Rpc.stats('counters').done(function (reply) {
        var stats = reply.stats || {};
        var c = stats.counters || {};
        self.counters = c;
        var now = Date.now();
        self.counterHistory.push({ at: now, total: num(c.TOTAL_MSG) || 0, pos: num(c.OUTPUT_POSITIONS) || 0 });
        while (self.counterHistory.length > 11) self.counterHistory.shift();
        var first = self.counterHistory[0], last = self.counterHistory[self.counterHistory.length - 1];
        var dt = (last.at - first.at) / 1000;
        var rate = dt > 0 ? Math.max(0, (last.total - first.total) / dt) : 0;
        var pos = dt > 0 ? Math.max(0, (last.pos - first.pos) / dt) : 0;
        var modes = num(c.FLIGHTS_MODES) || 0, adsb = num(c.FLIGHTS_ADSB) || 0, mlat = num(c.FLIGHTS_MLAT) || 0;
        $('#pill-aircraft').text(modes + adsb + mlat);
        $('#pill-adsb').text(adsb);
        $('#pill-mlat').text(mlat);
        $('#pill-modes').text(modes);
        $('#pill-rate').text(rate >= 100 ? Math.round(rate) : rate.toFixed(1));
        $('#pill-pos').text(pos >= 100 ? Math.round(pos) : pos.toFixed(1));
        self.rates = { msgs: rate, pos: pos };
        self.updatePoints(c, stats.additionalPoints);
        if (self.view === 'stats') self.renderCounterCards();
      }).fail(function (e) { self.showError(e); }).always(function () { self.countersBusy = false; });
    },

    renderCounterCards: function () {
      var c = this.counters;
      if (!c) return;
      var up = num(c.STARTUP_TIME) ? nowSeconds() - num(c.STARTUP_TIME) : null;
      var cards = [
        ['Aircraft now', (num(c.FLIGHTS_ADSB) || 0) + (num(c.FLIGHTS_MLAT) || 0) + (num(c.FLIGHTS_MODES) || 0),
          'ADS-B ' + (c.FLIGHTS_ADSB || 0) + ' \u00b7 MLAT ' + (c.FLIGHTS_MLAT || 0) + ' \u00b7 Mode S ' + (c.FLIGHTS_MODES || 0)],
        ['Messages / s', this.rates ? this.rates.msgs.toFixed(1) : '0', 'positions ' + (this.rates ? this.rates.pos.toFixed(1) : '0') + ' / s'],
        ['Up for', up === null ? '' : duration(up), up === null ? '' : 'since ' + new Date(num(c.STARTUP_TIME) * 1000).toLocaleString()]
      ];
      var keys = ['TOTAL_MSG', 'ADSB_MSG', 'MODES_MSG', 'MLAT_MSG', 'MODEAC_MSG', 'OUTPUT_POSITIONS', 'OUTPUT_BYTES'];
      keys.forEach(function (k) { cards.push([COUNTER_LABELS[k], big(c[k] || 0), k === 'OUTPUT_BYTES' ? 'to consumers' : 'since start']); });
      var rest = Object.keys(c).filter(function (k) { return /^ADSB_|^MODES_(SHORT|LONG)/.test(k) && keys.indexOf(k) < 0; });
      var html = cards.map(function (card) {
        return '<div class="orv-counter"><div class="orv-counter-label">' + esc(card[0]) + '</div><div class="orv-counter-value">' +
          esc(card[1]) + '</div><div class="orv-counter-sub">' + esc(card[2]) + '</div></div>';
      }).join('');
      if (rest.length) {
        html += '<div class="orv-counter orv-counter-list">' + rest.map(function (k) {
          return '<div><span>' + esc(COUNTER_LABELS[k] || k) + '</span><b>' + big(c[k]) + '</b></div>';
        }).join('') + '</div>';
      }
      $('#counter-cards').html(html);
    },

    pollCharts: function () {
      var self = this;
      Rpc.stats('chart').done(function (reply) {
        self.chartData = reply.stats || {};
        self.metric = bool(self.chartData.M);
        self.drawCharts();
      }).fail(function (e) { self.showError(e); });
    },

    pollDf: function () {
      var self = this;
      Rpc.stats('df').done(function (reply) {
        var s = reply.stats || {};
        var xs = [], df = [], tc = [];
        for (var i = 0; i < 32; i++) {
          xs.push(i);
          df.push(num(s.df && s.df[i]) || 0);
          tc.push(num(s.adsb && s.adsb[i]) || 0);
        }
        self.barChart('df', 'chart-df', [xs, df], [{ label: 'Messages', fill: '#8e6bbf' }], { xLabel: 'DF' });
        self.barChart('adsb', 'chart-adsb', [xs, tc], [{ label: 'Messages', fill: '#2e9d57' }], { xLabel: 'type code' });
      }).fail(function (e) { self.showError(e); });
    },

    barChart: function (name, elId, data, series, opts) {
      var el = document.getElementById(elId);
      if (!el || !el.clientWidth) return;
      var chart = this.charts[name];
      if (chart && chart.root.parentNode === el && chart.series.length === series.length + 1) {
        chart.setData(data);
        return;
      }
      if (chart) chart.destroy();
      el.innerHTML = '';
      var bars = window.OrvaneCharts.bars;
      this.charts[name] = new uPlot({
        // Day starts of the month arrive in the program's local time, already shifted: show them as they are.
        tzDate: opts.time ? function (ts) { return uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'); } : undefined,
        width: el.clientWidth, height: 220, legend: { show: series.length > 1 }, cursor: { y: false, points: { show: false } },
        scales: { x: { time: opts.time === true, range: opts.time ? undefined : function (u, min, max) { return [min - 0.5, max + 0.5]; } },
          y: { range: function (u, min, max) { return [0, Math.max(1, max * 1.08)]; } } },
        axes: [window.OrvaneCharts.axis({ label: opts.xLabel || '' }), window.OrvaneCharts.axis({ size: 54, values: function (u, ticks) { return ticks.map(big); } })],
        series: [{}].concat(series.map(function (s) {
          return { label: s.label, fill: s.fill, stroke: s.stroke || s.fill, width: s.width || 0, paths: s.line ? undefined : bars,
            points: { show: false } };
        }))
      }, data, el);
    },

    drawCharts: function () {
      var s = this.chartData || {}, i;
      var unit = this.metric ? 'km' : 'NM';
      $('#distance-unit').text('(' + unit + ')');
      // Hour of day.
      var hours = [], msgs = [], pos = [];
      for (i = 0; i < 24; i++) {
        hours.push(i);
        msgs.push(num(s.hours && s.hours.msgs && s.hours.msgs[i]) || 0);
        pos.push(num(s.hours && s.hours.positions && s.hours.positions[i]) || 0);
      }
      this.barChart('hours', 'chart-hours', [hours, msgs, pos],
        [{ label: 'Messages', fill: 'rgba(41,182,246,0.8)' }, { label: 'Positions', fill: 'rgba(245,183,0,0.9)' }], { xLabel: 'hour' });
      // Distances: bins with a count only arrive; the rest are 0.
      var dist = s.distances && typeof s.distances === 'object' ? s.distances : {};
      var maxBin = 0;
      Object.keys(dist).forEach(function (k) { maxBin = Math.max(maxBin, Number(k)); });
      var dx = [], dy = [];
      for (i = 0; i <= Math.max(maxBin, 10); i++) {
        dx.push(i);
        dy.push(num(dist[i]) || 0);
      }
      this.barChart('distances', 'chart-distances', [dx, dy], [{ label: 'Positions', fill: '#3ddc97' }], { xLabel: unit });
      // The month.
      var month = s.month || {};
      var m = asArray(month.msgs), a = asArray(month.aircrafts);
      var days = m.map(function (d) { return num(d.ts) || 0; });
      var stack = function (rows, keys) {
        var out = keys.map(function () { return []; });
        rows.forEach(function (d) {
          var sum = 0;
          keys.forEach(function (k, j) { sum += num(d[k]) || 0; out[j].push(sum); });
        });
        return out;
      };
      var ms = stack(m, ['mlat', 'modes', 'adsb']);
      // Stacked bars: each series holds the running total, drawn from the top one down.
      this.barChart('month', 'chart-month', [days, ms[2], ms[1], ms[0]],
        [{ label: 'ADS-B', fill: '#2e9d57' }, { label: 'Mode S', fill: '#8e6bbf' }, { label: 'MLAT', fill: '#1e88e5' }], { time: true });
      var as = stack(a, ['mlat', 'modes', 'adsb']);
      this.barChart('monthAircraft', 'chart-month-aircraft', [a.map(function (d) { return num(d.ts) || 0; }), as[2], as[1], as[0]],
        [{ label: 'ADS-B', fill: '#2e9d57' }, { label: 'Mode S', fill: '#8e6bbf' }, { label: 'MLAT', fill: '#1e88e5' }], { time: true });
      this.drawWeek(s.hourly || {});
      this.drawPolar(s.polar || {}, unit);
    },

    drawWeek: function (hourly) {
      var canvas = document.getElementById('chart-week');
      if (!canvas) return;
      var g = canvas.getContext('2d'), W = canvas.width, H = canvas.height;
      var cells = asArray(hourly.stats), stamps = asArray(hourly.timestamps);
      var max = 1, i;
      cells.forEach(function (c) { max = Math.max(max, num(c.value) || 0); });
      g.clearRect(0, 0, W, H);
      var left = 70, top = 8, cw = (W - left - 10) / 24, ch = (H - top - 26) / 7;
      g.font = '11px sans-serif';
      g.textBaseline = 'middle';
      for (i = 0; i < cells.length; i++) {
        var c = cells[i], x = num(c.x) || 0, y = num(c.y) || 0, v = num(c.value) || 0;
        var t = Math.sqrt(v / max);
        g.fillStyle = v ? 'rgba(245,183,0,' + (0.12 + 0.88 * t).toFixed(3) + ')' : 'rgba(159,179,200,0.06)';
        g.fillRect(left + x * cw + 1, top + y * ch + 1, cw - 2, ch - 2);
        if (num(c.aircrafts) && cw > 22) {
          g.fillStyle = t > 0.6 ? '#111' : '#dfe7ef';
          g.textAlign = 'center';
          g.fillText(String(c.aircrafts), left + x * cw + cw / 2, top + y * ch + ch / 2);
        }
      }
      g.fillStyle = '#9fb3c8';
      g.textAlign = 'right';
      for (var d = 0; d < 7; d++) {
        var label;
        if (stamps[d] !== undefined) {
          var date = new Date((num(stamps[d]) || 0) * 1000);
          label = date.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', timeZone: 'UTC' });
        } else {
          label = new Date(Date.now() - (6 - d) * 86400000).toLocaleDateString(undefined, { weekday: 'short', day: 'numeric' });
        }
        g.fillText(label, left - 8, top + d * ch + ch / 2);
      }
      g.textAlign = 'center';
      for (var h = 0; h < 24; h += 3) g.fillText(pad2(h), left + h * cw + cw / 2, H - 10);
    },

    drawPolar: function (polar, unit) {
      var canvas = document.getElementById('chart-polar');
      if (!canvas) return;
      var g = canvas.getContext('2d'), W = canvas.width, H = canvas.height, cx = W / 2, cy = H / 2, R = Math.min(W, H) / 2 - 26;
      var dist = polar.distance || {}, bands = polar.msgs || {}, i, b;
      var maxD = 1;
      for (i = 0; i < 36; i++) maxD = Math.max(maxD, num(dist[i]) || 0);
      var nice = [10, 25, 50, 100, 150, 200, 250, 300, 400, 500, 600];
      var scaleMax = nice.filter(function (n) { return n >= maxD; })[0] || Math.ceil(maxD / 100) * 100;
      g.clearRect(0, 0, W, H);
      var maxBand = 1;
      for (b = 0; b < 6; b++) for (i = 0; i < 36; i++) maxBand = Math.max(maxBand, num(bands[b] && bands[b][i]) || 0);
      // Band counts as a heat ring per sector; the sector's farthest position as the outline.
      var bandStep = (this.metric ? 100 : 50);
      for (b = 0; b < 6; b++) {
        for (i = 0; i < 36; i++) {
          var v = num(bands[b] && bands[b][i]) || 0;
          if (!v) continue;
          var r0 = Math.min(1, (b * bandStep) / scaleMax) * R, r1 = Math.min(1, ((b + 1) * bandStep) / scaleMax) * R;
          var a0 = ((i * 10 - 5 - 90) * Math.PI) / 180, a1 = ((i * 10 + 5 - 90) * Math.PI) / 180;
          g.beginPath();
          g.arc(cx, cy, r1, a0, a1);
          g.arc(cx, cy, r0, a1, a0, true);
          g.closePath();
          g.fillStyle = 'rgba(41,182,246,' + (0.08 + 0.6 * Math.sqrt(v / maxBand)).toFixed(3) + ')';
          g.fill();
        }
      }
      g.strokeStyle = 'rgba(159,179,200,0.25)';
      g.fillStyle = '#9fb3c8';
      g.font = '11px sans-serif';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      for (var k = 1; k <= 4; k++) {
        g.beginPath();
        g.arc(cx, cy, (R * k) / 4, 0, 2 * Math.PI);
        g.stroke();
        g.fillText(Math.round((scaleMax * k) / 4) + ' ' + unit, cx + 4, cy - (R * k) / 4 + 8);
      }
      ['N', 'E', 'S', 'W'].forEach(function (label, j) {
        var a = (j * 90 - 90) * Math.PI / 180;
        g.fillText(label, cx + Math.cos(a) * (R + 14), cy + Math.sin(a) * (R + 14));
      });
      g.beginPath();
      for (i = 0; i <= 36; i++) {
        var d = (num(dist[i % 36]) || 0) / scaleMax * R, ang = ((i % 36) * 10 - 90) * Math.PI / 180;
        if (i === 0) g.moveTo(cx + Math.cos(ang) * d, cy + Math.sin(ang) * d);
        else g.lineTo(cx + Math.cos(ang) * d, cy + Math.sin(ang) * d);
      }
      g.strokeStyle = '#3ddc97';
      g.lineWidth = 2;
      g.fillStyle = 'rgba(61,220,151,0.12)';
      g.fill();
      g.stroke();
      g.lineWidth = 1;
    },

    resizeCharts: function () {
      for (var name in this.charts) {
        var chart = this.charts[name], parent = chart.root.parentNode;
        if (parent && parent.clientWidth) chart.setSize({ width: parent.clientWidth, height: chart.height });
      }
      if (this.map) this.map.invalidateSize();
    },

    // ---------------------------------------------------------------- the log

    pollLog: function () {
      var self = this;
      if (this.logBusy) return;
      this.logBusy = true;
      Rpc.stats('log', { index: this.logIndex }).done(function (reply) {
        var rows = asArray(reply.stats);
        if (!rows.length) return;
        var body = $('#log-table tbody');
        var firstIndex = num(rows[0][0]);
        if (firstIndex !== null && firstIndex <= self.logIndex && self.logIndex > 0) {
          // Indexes went back: the program restarted, its log starts anew.
          body.empty();
          self.logRows = 0;
        }
        var html = rows.map(function (r) {
          var level = num(r[1]);
          self.logIndex = Math.max(self.logIndex, num(r[0]) || 0);
          return '<tr class="lvl-' + level + '"><td class="num">' + esc(r[0]) + '</td><td><span class="orv-level">' +
            (LEVELS[level] || esc(r[1])) + '</span></td><td class="mono">' + esc(r[2]) + '</td></tr>';
        }).join('');
        var wrap = body.closest('.orv-table-wrap')[0];
        var atBottom = wrap.scrollHeight - wrap.scrollTop - wrap.clientHeight < 40;
        body.append(html);
        self.logRows += rows.length;
        if (self.logRows > 1000) {
          body.children().slice(0, self.logRows - 1000).remove();
          self.logRows = 1000;
        }
        $('#log-count').text(self.logRows + ' lines');
        if (atBottom) wrap.scrollTop = wrap.scrollHeight;
      }).fail(function (e) { self.showError(e); }).always(function () { self.logBusy = false; });
    },

    // ---------------------------------------------------------------- weather and NOTAMs

    station: function () {
      return ($.cookie('orvane_station') || '').toUpperCase();
    },

    setStation: function (code) {
      code = String(code || '').trim().toUpperCase();
      if (!/^[0-9A-Z]{4}$/.test(code)) {
        this.showError('Give an airport as its four-letter ICAO code.');
        return;
      }
      $.cookie('orvane_station', code, { expires: 3650, path: '/' });
      var recent = ($.cookie('orvane_recent') || '').split(',').filter(function (c) { return c && c !== code; });
      recent.unshift(code);
      $.cookie('orvane_recent', recent.slice(0, 8).join(','), { expires: 3650, path: '/' });
      this.loadWeather();
    },

    loadWeather: function () {
      var code = this.station();
      var recent = ($.cookie('orvane_recent') || '').split(',').filter(Boolean);
      $('#station-recent').html(recent.map(function (c) {
        return '<option value="' + esc(c) + '"' + (c === code ? ' selected' : '') + '>' + esc(c) + '</option>';
      }).join(''));
      if ($.fn.selectpicker) $('#station-recent').selectpicker('refresh');
      if (!code) return;
      $('#station-input').val(code);
      this.loadMetar();
      this.loadTaf();
      this.loadNotams(true);
    },

    loadMetar: function () {
      var code = this.station();
      if (!code) return;
      $('#metar-text').text('\u2026');
      Rpc.api('metar', code).done(function (reply) {
        // The server's writer doubles the backslash of a line end: the text holds backslash and n.
        var lines = String(reply.data || '').split('\\n').filter(function (l) { return l.trim(); });
        $('#metar-time').text(lines.length > 1 ? lines[0] : '');
        $('#metar-text').text(lines.length > 1 ? lines.slice(1).join('\n') : (lines[0] || 'No report.'));
      }).fail(function (e) { $('#metar-text').text(e); });
    },

    loadTaf: function () {
      var code = this.station();
      if (!code) return;
      $('#taf-text').text('\u2026');
      Rpc.api('taf', code).done(function (reply) {
        $('#taf-text').html(OrvaneApp.tafHtml(String(reply.data || '')));
      }).fail(function (e) { $('#taf-text').text(e); });
    },

    loadNotams: function (fresh) {
      var self = this, code = this.station();
      if (!code) return;
      if (fresh) {
        this.notam = { station: code, offset: 0, total: 0 };
        $('#notam-list').empty();
        $('#notam-count').text('');
      }
      var state = this.notam;
      $('#notam-more').prop('hidden', true);
      Rpc.api('notam', code, { offset: String(state.offset) }).done(function (reply) {
        if (self.notam !== state) return;
        var doc;
        try {
          doc = OrvaneApp.parseNotams(reply.data);
        } catch (err) {
          $('#notam-list').append($('<div class="orv-notam">').text('Unreadable NOTAM answer.'));
          return;
        }
        var list = asArray(doc && doc.notamList);
        state.total = num(doc && doc.totalNotamCount) || 0;
        var end = num(doc && doc.endRecordCount);
        state.offset = end !== null ? end : state.offset + list.length;
        $('#notam-list').append(list.map(OrvaneApp.notamHtml).join(''));
        $('#notam-count').text(state.total ? Math.min(state.offset, state.total) + ' of ' + state.total : 'none');
        $('#notam-more').prop('hidden', !(state.offset < state.total && list.length));
      }).fail(function (e) {
        $('#notam-list').append($('<div class="orv-notam orv-notam-error">').text(e));
      });
    }
  };

  // Reads the photo service's answer: the first picture address found in it.
  OrvaneApp.photoUrl = function (data) {
    var found = null;
    (function walk(v, key) {
      if (found || v === null || v === undefined) return;
      if (typeof v === 'string') {
        if (/^https?:\/\/\S+\.(jpe?g|png|gif|webp)(\?\S*)?$/i.test(v) || (/^https?:\/\//.test(v) && /image|src|thumb/i.test(key || ''))) found = v;
        return;
      }
      if (typeof v === 'object') {
        var keys = Object.keys(v);
        // Bigger pictures first when the answer offers several.
        keys.sort(function (a, b) { return /large|src/i.test(b) - /large|src/i.test(a); });
        keys.forEach(function (k) { walk(v[k], k); });
      }
    })(data, '');
    return found;
  };

  OrvaneApp.airportHtml = function (code, data) {
    var fields = [];
    (function walk(v, depth) {
      if (!v || typeof v !== 'object' || depth > 3) return;
      Object.keys(v).forEach(function (k) {
        var x = v[k];
        if (x !== null && typeof x === 'object') walk(x, depth + 1);
        else if (x !== '' && x !== null && fields.length < 10 && !/^(status|error|success)$/i.test(k)) fields.push([k, x]);
      });
    })(data, 0);
    var name = fields.filter(function (f) { return /name/i.test(f[0]); })[0];
    return '<b>' + esc(code) + (name ? ' \u00b7 ' + esc(name[1]) : '') + '</b><table>' + fields.filter(function (f) { return f !== name; }).map(function (f) {
      return '<tr><td>' + esc(f[0].replace(/_/g, ' ')) + '</td><td>' + esc(f[1]) + '</td></tr>';
    }).join('') + '</table>';
  };

  // The TAF service answers an HTML page: its table rows carry the forecast; nothing of it is run or shown as HTML.
  OrvaneApp.tafHtml = function (page) {
    var doc = new DOMParser().parseFromString(page, 'text/html');
    var rows = [].slice.call(doc.querySelectorAll('tr')).map(function (tr) {
      return [].slice.call(tr.querySelectorAll('td,th')).map(function (td) { return td.textContent.replace(/\s+/g, ' ').trim(); })
        .filter(Boolean);
    }).filter(function (cells) { return cells.length; });
    if (!rows.length) {
      var text = (doc.body ? doc.body.textContent : page).replace(/\s+/g, ' ').trim();
      return '<p>' + esc(text || 'No forecast.') + '</p>';
    }
    return '<table class="orv-taf">' + rows.map(function (cells) {
      return '<tr>' + (cells.length > 1 ? '<th>' + esc(cells[0]) + '</th><td>' + esc(cells.slice(1).join(' ')) + '</td>'
        : '<td colspan="2">' + esc(cells[0]) + '</td>') + '</tr>';
    }).join('') + '</table>';
  };

  // The NOTAM answer arrives as text; line ends in it come through the server's writer as backslash and a letter.
  OrvaneApp.parseNotams = function (data) {
    if (typeof data !== 'string') return data;
    try {
      return JSON.parse(data);
    } catch (err) {
      return JSON.parse(data.replace(/\\[nr]/g, ' '));
    }
  };

  OrvaneApp.notamHtml = function (n) {
    if (!n || typeof n !== 'object') return '<div class="orv-notam">' + esc(n) + '</div>';
    var id = n.notamNumber || n.id || '';
    var text = n.icaoMessage || n.traditionalMessage || n.text || n.message || JSON.stringify(n);
    var when = [n.startDate, n.endDate].filter(Boolean).join(' \u2013 ');
    return '<div class="orv-notam"><div class="orv-notam-head"><b>' + esc(id) + '</b> ' + esc(n.facilityDesignator || n.location || '') +
      ' <span class="orv-notam-when">' + esc(when) + '</span></div><pre>' + esc(text) + '</pre></div>';
  };

  window.OrvaneApp = OrvaneApp;
})(window.jQuery, window.L, window.uPlot, window.Rpc);
