'use strict';
// The same table as the C++ benchmarks print, the summaries behind it, and
// the results file shared by every benchmark of one bench/run.sh.

const fs = require('node:fs');

// Nearest-rank percentile of sorted numbers.
function nearestRank(sorted, fraction) {
  const rank = Math.ceil(fraction * sorted.length);
  return sorted[Math.min(Math.max(rank, 1), sorted.length) - 1];
}

function summarize(samplesUs) {
  const sorted = Float64Array.from(samplesUs).sort();
  const totalUs = sorted.reduce((sum, v) => sum + v, 0);
  return {
    samples: sorted.length,
    // Requests per second of one caller that sends the next request as soon as the last is answered.
    perSecond: sorted.length / (totalUs / 1e6),
    medianUs: nearestRank(sorted, 0.5),
    p99Us: nearestRank(sorted, 0.99),
    minUs: sorted[0],
  };
}

function printHeading(title) {
  process.stdout.write(`\n${title}\n`);
  process.stdout.write(`  ${'benchmark'.padEnd(44)} ${'samples'.padStart(8)} ${'median'.padStart(11)} ${'p99'.padStart(11)}  note\n`);
}

function printLatency(label, summary, note = '') {
  const us = (v) => `${v.toFixed(1).padStart(8)} us`;
  process.stdout.write(
    `  ${label.padEnd(44)} ${String(summary.samples).padStart(8)} ${us(summary.medianUs)} ${us(summary.p99Us)}  ${note}\n`);
}

// `digits`: decimals of `value` (0 for counts).
function printFigure(label, value, unit, note = '', digits = 1) {
  process.stdout.write(`  ${label.padEnd(44)} ${value.toFixed(digits).padStart(20)} ${unit.padEnd(10)}  ${note}\n`);
}

// Command line of every bench/js script: --results FILE --bin DIR.
function options(argv = process.argv.slice(2)) {
  const get = (name, fallback) => {
    const at = argv.indexOf(name);
    return at >= 0 && at + 1 < argv.length ? argv[at + 1] : fallback;
  };
  const path = require('node:path');
  const root = path.resolve(__dirname, '..', '..', '..');
  return { results: get('--results', ''), bin: get('--bin', path.join(root, 'build', 'bin')), root };
}

function recordResult(file, key, value) {
  if (file) fs.appendFileSync(file, `${key} ${value}\n`);
}

function readResult(file, key) {
  if (!file || !fs.existsSync(file)) return undefined;
  let found;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const [name, value] = line.split(' ');
    if (name === key && value !== undefined) found = Number(value);
  }
  return found;
}

// "1.23x of C++ readSync", or "-" without a baseline. With a target:
// "1.23x of C++ readSync (target <= 1.30x: met)" or "... MISSED"; a missed
// target (or a missing baseline) is listed when the process ends and makes
// its exit status 3, after every figure has been printed.
const missedTargets = [];
function ratioNote(value, baseline, target, baselineName) {
  const known = value !== undefined && baseline > 0;
  if (target && !(known && value / baseline <= target)) {
    missedTargets.push(`${baselineName}: ${known ? (value / baseline).toFixed(2) : '?'}x, target ${target}x`);
  }
  if (!known) return '-';
  const targetText = target ? ` (target <= ${target.toFixed(2)}x: ${value / baseline <= target ? 'met' : 'MISSED'})` : '';
  return `${(value / baseline).toFixed(2)}x ${baselineName}${targetText}`;
}
process.on('exit', () => {
  if (missedTargets.length === 0) return;
  process.stdout.write(`\nTargets missed:\n${missedTargets.map((m) => `  ${m}\n`).join('')}`);
  if (!process.exitCode) process.exitCode = 3;
});

module.exports = {
  summarize, printHeading, printLatency, printFigure, options, recordResult, readResult, ratioNote,
};
