/* The embedded base map: the world outline (window.OrvaneWorld, written beside topojson-client into
 * js/richmarker-compiled.js) drawn by Leaflet on one canvas, with a graticule. */

const L = window.L;
const topojson = window.topojson;

function graticule(step) {
  const lines = [];
  for (let lon = -180; lon <= 180; lon += step) lines.push([[-85, lon], [85, lon]]);
  for (let lat = -80; lat <= 80; lat += step) lines.push([[lat, -180], [lat, 180]]);
  return lines;
}

// A layer group of the land, the borders and a 10-degree graticule, drawn by `renderer`.
export function baseMapLayer(renderer) {
  const world = window.OrvaneWorld;
  const land = topojson.feature(world, world.objects.land || world.objects.countries);
  const borders = topojson.mesh(world, world.objects.countries, (a, b) => a !== b);
  return L.layerGroup([
    L.polyline(graticule(10), { renderer, color: '#1d2a3d', weight: 1, interactive: false }),
    L.geoJSON(land, {
      renderer, interactive: false,
      style: { color: '#3b5270', weight: 1, fillColor: '#16233a', fillOpacity: 1 }
    }),
    L.geoJSON(borders, {
      renderer, interactive: false,
      style: { color: '#344a66', weight: 0.8, dashArray: '3 3', fill: false }
    })
  ]);
}
