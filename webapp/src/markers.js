/* Map markers on Leaflet: one rotated aircraft image with a callsign label, and fixed point markers. Linked into
 * js/markerwithlabel_packed.js after Leaflet itself. */

const L = window.L;

const IMAGES = {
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
const AircraftMarkerMethods = {
  options: { kind: 'adsb', angle: 0, label: '', keyboard: false, riseOnHover: true },

  initialize(latlng, options) {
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

  _parts() {
    const el = this.getElement();
    if (!el) return null;
    return { root: el, img: el.firstChild, label: el.lastChild };
  },

  setAngle(angle) {
    angle = angle || 0;
    if (this.options.angle === angle) return this;
    this.options.angle = angle;
    const p = this._parts();
    if (p) p.img.style.transform = 'rotate(' + angle + 'deg)';
    return this;
  },

  setKind(kind) {
    if (this.options.kind === kind) return this;
    const old = this.options.kind;
    this.options.kind = kind;
    const p = this._parts();
    if (p) {
      p.img.src = IMAGES[kind];
      L.DomUtil.removeClass(p.root, 'ac-' + old);
      L.DomUtil.addClass(p.root, 'ac-' + kind);
    }
    this.setZIndexOffset(kind === 'selected' ? 10000 : 0);
    return this;
  },

  setLabel(label) {
    label = label || '';
    if (this.options.label === label) return this;
    this.options.label = label;
    const p = this._parts();
    if (p) p.label.textContent = label;
    return this;
  },

  setStale(stale) {
    stale = !!stale;
    if (this._stale === stale) return this;
    this._stale = stale;
    const p = this._parts();
    if (p) L.DomUtil[stale ? 'addClass' : 'removeClass'](p.root, 'ac-stale');
    return this;
  },

  onAdd(map) {
    // The icon's HTML is made again when the marker returns to the map: bring it up to date first.
    this.options.icon.options.className = 'ac-marker ac-' + this.options.kind;
    this.options.icon.options.html = iconHtml(this.options.kind, this.options.angle, this.options.label);
    L.Marker.prototype.onAdd.call(this, map);
  }
};

let AircraftMarker = null;

// An aircraft: options kind ('adsb', 'mlat' or 'selected'), angle (degrees from north) and label (HTML).
export function aircraftMarker(latlng, options) {
  if (!AircraftMarker) AircraftMarker = L.Marker.extend(AircraftMarkerMethods);
  return new AircraftMarker(latlng, options);
}

// Receiver, reference and additional points.
export function pointMarker(latlng, image, title, size) {
  size = size || 24;
  return L.marker(latlng, {
    title: title || '',
    keyboard: false,
    icon: L.icon({ iconUrl: image, iconSize: [size, size], iconAnchor: [size / 2, size / 2] })
  });
}
