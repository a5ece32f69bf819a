/* The statistics' two charts drawn on a canvas of our own (css/local.css sizes it on the page; the drawing fills
 * the size shown): the last 7 days' positions per hour as a heat map, and the range by bearing. */

import { asArray, circularRuns, num, pad2, weekDay } from './format.js';

// The canvas' context, its backing store made its displayed size times the device pixel ratio (so text and lines
// are drawn at the screen's own density, not scaled) and drawing in CSS pixels; null while it is not shown.
function fitToScreen(canvas) {
  const W = canvas.clientWidth, H = canvas.clientHeight, ratio = window.devicePixelRatio || 1;
  if (!W || !H) return null;
  const w = Math.round(W * ratio), h = Math.round(H * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { g, W, H };
}

// "hourly" of "getStats" "chart": "stats" cells { x: hour, y: day 0..6, value, aircrafts } and "timestamps" of the
// days' starts.
export function drawWeek(canvas, hourly) {
  const fit = canvas && fitToScreen(canvas);
  if (!fit) return;
  const { g, W, H } = fit;
  const cells = asArray(hourly.stats), stamps = asArray(hourly.timestamps);
  let max = 1;
  cells.forEach((c) => { max = Math.max(max, num(c.value) || 0); });
  g.clearRect(0, 0, W, H);
  const left = 70, top = 8, cw = (W - left - 10) / 24, ch = (H - top - 26) / 7;
  g.font = '11px sans-serif';
  g.textBaseline = 'middle';
  for (const c of cells) {
    const x = num(c.x) || 0, y = num(c.y) || 0, v = num(c.value) || 0;
    const t = Math.sqrt(v / max);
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
  for (let d = 0; d < 7; d++) {
    // The days' starts arrive in the program's local time, already shifted.
    const label = stamps[d] !== undefined ? weekDay(new Date((num(stamps[d]) || 0) * 1000), true)
      : weekDay(new Date(Date.now() - (6 - d) * 86400000));
    g.fillText(label, left - 8, top + d * ch + ch / 2);
  }
  g.textAlign = 'center';
  for (let h = 0; h < 24; h += 3) g.fillText(pad2(h), left + h * cw + cw / 2, H - 10);
}

// "polar" of "getStats" "chart": "distance" (the farthest position per 10-degree sector) and "msgs" (six distance
// bands of positions per sector, each 100 km or 50 NM wide).
export function drawPolar(canvas, polar, unit, metric) {
  const fit = canvas && fitToScreen(canvas);
  if (!fit) return;
  const { g, W, H } = fit, cx = W / 2, cy = H / 2, R = Math.min(W, H) / 2 - 26;
  const dist = polar.distance || {}, bands = polar.msgs || {};
  let maxD = 1;
  for (let i = 0; i < 36; i++) maxD = Math.max(maxD, num(dist[i]) || 0);
  const nice = [10, 25, 50, 100, 150, 200, 250, 300, 400, 500, 600];
  const scaleMax = nice.filter((n) => n >= maxD)[0] || Math.ceil(maxD / 100) * 100;
  g.clearRect(0, 0, W, H);
  let maxBand = 1;
  for (let b = 0; b < 6; b++) for (let i = 0; i < 36; i++) maxBand = Math.max(maxBand, num(bands[b] && bands[b][i]) || 0);
  // Band counts as a heat ring per sector; the sector's farthest position as the outline.
  const bandStep = metric ? 100 : 50;
  for (let b = 0; b < 6; b++) {
    for (let i = 0; i < 36; i++) {
      const v = num(bands[b] && bands[b][i]) || 0;
      if (!v) continue;
      const r0 = Math.min(1, (b * bandStep) / scaleMax) * R, r1 = Math.min(1, ((b + 1) * bandStep) / scaleMax) * R;
      const a0 = ((i * 10 - 5 - 90) * Math.PI) / 180, a1 = ((i * 10 + 5 - 90) * Math.PI) / 180;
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
  for (let k = 1; k <= 4; k++) {
    g.beginPath();
    g.arc(cx, cy, (R * k) / 4, 0, 2 * Math.PI);
    g.stroke();
    g.fillText(Math.round((scaleMax * k) / 4) + ' ' + unit, cx + 4, cy - (R * k) / 4 + 8);
  }
  ['N', 'E', 'S', 'W'].forEach((label, j) => {
    const a = (j * 90 - 90) * Math.PI / 180;
    g.fillText(label, cx + Math.cos(a) * (R + 14), cy + Math.sin(a) * (R + 14));
  });
  // The outline of the farthest positions runs only over the sectors that have one (from half a sector before a run
  // to half a sector after it), each run filled in to the centre: no spokes to the centre for the empty sectors.
  const at = (deg, d) => {
    const ang = ((deg - 90) * Math.PI) / 180, r = (d / scaleMax) * R;
    return [cx + Math.cos(ang) * r, cy + Math.sin(ang) * r];
  };
  const far = [];
  for (let i = 0; i < 36; i++) far.push(num(dist[i]) || 0);
  g.strokeStyle = '#3ddc97';
  g.lineWidth = 2;
  g.fillStyle = 'rgba(61,220,151,0.12)';
  for (const run of circularRuns(far.map((d) => d > 0))) {
    const points = [];
    if (run.length === 36) run.forEach((i) => points.push(at(i * 10, far[i])));
    else {
      points.push(at(run[0] * 10 - 5, far[run[0]]));
      run.forEach((i) => points.push(at(i * 10, far[i])));
      points.push(at(run[run.length - 1] * 10 + 5, far[run[run.length - 1]]));
    }
    g.beginPath();
    if (run.length < 36) g.moveTo(cx, cy);
    points.forEach((p) => g.lineTo(p[0], p[1]));
    g.closePath();
    g.fill();
    g.beginPath();
    points.forEach((p, k) => (k ? g.lineTo(p[0], p[1]) : g.moveTo(p[0], p[1])));
    if (run.length === 36) g.closePath();
    g.stroke();
  }
  g.lineWidth = 1;
}
