/* Chart helpers on uPlot: down-sampling of long series and the shared dark chart style. */

import { clock } from './format.js';

const uPlot = window.uPlot;

// Largest-triangle-three-buckets: keeps the shape of a long series in `threshold` points.
export function downsample(xs, ys, threshold) {
  const n = xs.length;
  if (threshold >= n || threshold < 3) return [xs, ys];
  const outX = [xs[0]], outY = [ys[0]];
  const every = (n - 2) / (threshold - 2);
  let a = 0;
  for (let i = 0; i < threshold - 2; i++) {
    const start = Math.floor((i + 1) * every) + 1, end = Math.min(Math.floor((i + 2) * every) + 1, n);
    let avgX = 0, avgY = 0;
    const count = end - start;
    for (let j = start; j < end; j++) { avgX += xs[j]; avgY += ys[j]; }
    avgX /= count; avgY /= count;
    const rangeStart = Math.floor(i * every) + 1, rangeEnd = Math.floor((i + 1) * every) + 1;
    let best = -1, pick = rangeStart;
    for (let k = rangeStart; k < rangeEnd; k++) {
      const area = Math.abs((xs[a] - avgX) * (ys[k] - ys[a]) - (xs[a] - xs[k]) * (avgY - ys[a]));
      if (area > best) { best = area; pick = k; }
    }
    outX.push(xs[pick]); outY.push(ys[pick]);
    a = pick;
  }
  outX.push(xs[n - 1]); outY.push(ys[n - 1]);
  return [outX, outY];
}

const AXIS = { stroke: '#9fb3c8', grid: { stroke: 'rgba(159,179,200,0.12)', width: 1 },
  ticks: { stroke: 'rgba(159,179,200,0.25)', width: 1 }, font: '11px sans-serif' };

// An axis in the page's style, with `extra` options of uPlot's axes.
export function axis(extra) {
  return Object.assign({}, AXIS, extra || {});
}

// Tick labels of a time axis in the page's 24-hour clock: hours and minutes, with seconds when a tick needs them.
export function clockTicks(u, ticks) {
  const seconds = ticks.some((t) => t % 60 !== 0);
  return ticks.map((t) => {
    const text = clock(new Date(t * 1000));
    return seconds ? text : text.slice(0, 5);
  });
}

let barsPath;

// uPlot's bar path builder for bar series (null when this uPlot has none).
export function bars() {
  if (barsPath === undefined) barsPath = uPlot.paths && uPlot.paths.bars ? uPlot.paths.bars({ size: [0.7, 60] }) : null;
  return barsPath;
}
