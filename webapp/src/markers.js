/* The map's fixed point markers on Leaflet (the aircraft are drawn by aircraftcanvas.js). */

const L = window.L;

// Receiver, reference and additional points.
export function pointMarker(latlng, image, title, size) {
  size = size || 24;
  return L.marker(latlng, {
    title: title || '',
    keyboard: false,
    icon: L.icon({ iconUrl: image, iconSize: [size, size], iconAnchor: [size / 2, size / 2] })
  });
}
