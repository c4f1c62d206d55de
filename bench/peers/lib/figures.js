'use strict';
// What every table of the suite shares: system names, medians, spreads,
// ratios ours / peer (a missed target is listed in `missed`), the order of
// the systems in a round.

const { summarize } = require('../../js/lib/report');

const NAMES = { orvane: 'ours', inproc: 'ours', opcua: 'node-opcua', mqtt: 'MQTT' };
const missed = [];
const median = (values) => summarize(values).medianUs;

// Half the range of the round medians, relative to their median.
function spread(roundMedians) {
  const m = median(roundMedians);
  return m > 0 ? (Math.max(...roundMedians) - Math.min(...roundMedians)) / 2 / m : 0;
}

function ratioText(ours, peer, target, what) {
  if (!(ours > 0 && peer > 0)) return '-';
  const ratio = ours / peer;
  if (target === undefined) return `${ratio.toFixed(2)}x`;
  const met = ratio <= target;
  if (!met) missed.push(`${what}: ${ratio.toFixed(3)}x, target <= ${target}x`);
  return `${ratio.toFixed(2)}x (<= ${target}: ${met ? 'met' : 'MISSED'})`;
}

const us = (v) => (v >= 10000 ? `${(v / 1000).toFixed(2)} ms` : `${v.toFixed(1)} us`);
const pct = (v) => `±${(100 * v).toFixed(0)}%`;

// Systems in the order of round `round`: rotated, so that none is always
// measured right after another.
const rotated = (systems, round) => systems.map((_, i) => systems[(i + round) % systems.length]);

module.exports = { NAMES, missed, median, spread, ratioText, us, pct, rotated, summarize };
