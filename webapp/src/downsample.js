/* Orvane chart helpers on uPlot: down-sampling of long series and the shared dark chart style. */
(function (uPlot) {
  'use strict';

  // Largest-triangle-three-buckets: keeps the shape of a long series in `threshold` points.
  function downsample(xs, ys, threshold) {
    var n = xs.length;
    if (threshold >= n || threshold < 3) return [xs, ys];
    var outX = [xs[0]], outY = [ys[0]];
    var every = (n - 2) / (threshold - 2);
    var a = 0;
    for (var i = 0; i < threshold - 2; i++) {
      var start = Math.floor((i + 1) * every) + 1, end = Math.min(Math.floor((i + 2) * every) + 1, n);
      var avgX = 0, avgY = 0, count = end - start;
      for (var j = start; j < end; j++) { avgX += xs[j]; avgY += ys[j]; }
      avgX /= count; avgY /= count;
      var rangeStart = Math.floor(i * every) + 1, rangeEnd = Math.floor((i + 1) * every) + 1;
      var best = -1, pick = rangeStart;
      for (var k = rangeStart; k < rangeEnd; k++) {
        var area = Math.abs((xs[a] - avgX) * (ys[k] - ys[a]) - (xs[a] - xs[k]) * (avgY - ys[a]));
        if (area > best) { best = area; pick = k; }
      }
      outX.push(xs[pick]); outY.push(ys[pick]);
      a = pick;
    }
    outX.push(xs[n - 1]); outY.push(ys[n - 1]);
    return [outX, outY];
  }

  var axis = { stroke: '#9fb3c8', grid: { stroke: 'rgba(159,179,200,0.12)', width: 1 },
    ticks: { stroke: 'rgba(159,179,200,0.25)', width: 1 }, font: '11px sans-serif' };

  window.OrvaneCharts = {
    downsample: downsample,
    axis: function (extra) { return Object.assign({}, axis, extra || {}); },
    bars: uPlot.paths && uPlot.paths.bars ? uPlot.paths.bars({ size: [0.7, 60] }) : null
  };
})(window.uPlot);
