/* Orvane map markers on Leaflet: one rotated aircraft image with a callsign label, and fixed point markers. */
(function (L) {
  'use strict';

  var IMAGES = {
    adsb: '/img/airplane.png',
    mlat: '/img/airplane-mlat.png',
    selected: '/img/airplane-selected.png'
  };

  function iconHtml(kind, angle, label) {
    return '<img class="ac-plane" src="' + IMAGES[kind] + '" style="transform:rotate(' + (angle || 0) + 'deg)">' +
      '<span class="ac-label">' + (label || '') + '</span>';
  }

  // The icon is built once; later changes touch only the image's rotation and the label's text, so that a
  // second of updates for hundreds of aircraft costs no new DOM.
  L.AircraftMarker = L.Marker.extend({
    options: { kind: 'adsb', angle: 0, label: '', keyboard: false, riseOnHover: true },

    initialize: function (latlng, options) {
      L.setOptions(this, options);
      options = this.options;
      options.icon = L.divIcon({
        className: 'ac-marker ac-' + options.kind,
        html: iconHtml(options.kind, options.angle, options.label),
        iconSize: [32, 32],
        iconAnchor: [16, 16]
      });
      L.Marker.prototype.initialize.call(this, latlng, options);
    },

    _parts: function () {
      var el = this.getElement();
      if (!el) return null;
      return { root: el, img: el.firstChild, label: el.lastChild };
    },

    setAngle: function (angle) {
      angle = angle || 0;
      if (this.options.angle === angle) return this;
      this.options.angle = angle;
      var p = this._parts();
      if (p) p.img.style.transform = 'rotate(' + angle + 'deg)';
      return this;
    },

    setKind: function (kind) {
      if (this.options.kind === kind) return this;
      var old = this.options.kind;
      this.options.kind = kind;
      var p = this._parts();
      if (p) {
        p.img.src = IMAGES[kind];
        L.DomUtil.removeClass(p.root, 'ac-' + old);
        L.DomUtil.addClass(p.root, 'ac-' + kind);
      }
      this.setZIndexOffset(kind === 'selected' ? 10000 : 0);
      return this;
    },

    setLabel: function (label) {
      label = label || '';
      if (this.options.label === label) return this;
      this.options.label = label;
      var p = this._parts();
      if (p) p.label.textContent = label;
      return this;
    },

    setStale: function (stale) {
      stale = !!stale;
      if (this._stale === stale) return this;
      this._stale = stale;
      var p = this._parts();
      if (p) L.DomUtil[stale ? 'addClass' : 'removeClass'](p.root, 'ac-stale');
      return this;
    },

    onAdd: function (map) {
      // The icon's HTML is made again when the marker returns to the map: bring it up to date first.
      this.options.icon.options.className = 'ac-marker ac-' + this.options.kind;
      this.options.icon.options.html = iconHtml(this.options.kind, this.options.angle, this.options.label);
      L.Marker.prototype.onAdd.call(this, map);
    }
  });

  L.aircraftMarker = function (latlng, options) {
    return new L.AircraftMarker(latlng, options);
  };

  // Receiver, reference and additional points.
  L.pointMarker = function (latlng, image, title, size) {
    size = size || 24;
    return L.marker(latlng, {
      title: title || '',
      keyboard: false,
      icon: L.icon({ iconUrl: image, iconSize: [size, size], iconAnchor: [size / 2, size / 2] })
    });
  };
})(window.L);
