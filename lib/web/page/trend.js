'use strict';
// A small line chart of a node's last minute of numeric values on a canvas.

const TREND_WINDOW_MS = 60000;

// `points`: [{t: milliseconds, v: number}], oldest first.
function drawTrend(canvas, points, now = Date.now()) {
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  const pad = 18;
  context.clearRect(0, 0, width, height);
  const shown = points.filter((p) => p.t >= now - TREND_WINDOW_MS);
  if (shown.length === 0) return;
  let min = Math.min(...shown.map((p) => p.v));
  let max = Math.max(...shown.map((p) => p.v));
  if (min === max) {
    min -= 1;
    max += 1;
  }
  // Up to the last minute: a node watched for less spans the whole width.
  const start = Math.max(now - TREND_WINDOW_MS, shown[0].t);
  const span = Math.max(now - start, 1);
  const x = (t) => pad + ((t - start) / span) * (width - 2 * pad);
  const y = (v) => height - pad - ((v - min) / (max - min)) * (height - 2 * pad);
  context.strokeStyle = '#e5e7eb';
  context.beginPath();
  context.moveTo(pad, y(min));
  context.lineTo(width - pad, y(min));
  context.moveTo(pad, y(max));
  context.lineTo(width - pad, y(max));
  context.stroke();
  context.fillStyle = '#6b7280';
  context.font = '10px sans-serif';
  context.fillText(String(+max.toPrecision(6)), 2, y(max) - 3);
  context.fillText(String(+min.toPrecision(6)), 2, y(min) + 11);
  // A value holds until the next one: steps, continued up to now.
  context.strokeStyle = '#2563eb';
  context.lineWidth = 1.5;
  context.beginPath();
  shown.forEach((p, i) => {
    if (i === 0) context.moveTo(x(p.t), y(p.v));
    else context.lineTo(x(p.t), y(shown[i - 1].v));
    context.lineTo(x(p.t), y(p.v));
  });
  context.lineTo(x(now), y(shown[shown.length - 1].v));
  context.stroke();
}
