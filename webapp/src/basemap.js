/* Orvane base map: the embedded world outline drawn by Leaflet on one canvas, with a graticule. */
(function (L, topojson) {
  'use strict';

  function graticule(step) {
    var lines = [];
    for (var lon = -180; lon <= 180; lon += step) lines.push([[-85, lon], [85, lon]]);
    for (var lat = -80; lat <= 80; lat += step) lines.push([[lat, -180], [lat, 180]]);
    return lines;
  }

  window.OrvaneBaseMap = {
    // A layer group of the land, the borders and a 10-degree graticule.
    layer: function (renderer) {
      var world = window.OrvaneWorld;
      var land = topojson.feature(world, world.objects.land || world.objects.countries);
      var borders = topojson.mesh(world, world.objects.countries, function (a, b) { return a !== b; });
      return L.layerGroup([
        L.polyline(graticule(10), { renderer: renderer, color: '#1d2a3d', weight: 1, interactive: false }),
        L.geoJSON(land, {
          renderer: renderer, interactive: false,
          style: { color: '#3b5270', weight: 1, fillColor: '#16233a', fillOpacity: 1 }
        }),
        L.geoJSON(borders, {
          renderer: renderer, interactive: false,
          style: { color: '#344a66', weight: 0.8, dashArray: '3 3', fill: false }
        })
      ]);
    },
    background: '#0a111d'
  };
})(window.L, window.topojson);
