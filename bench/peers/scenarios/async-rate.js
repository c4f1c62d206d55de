'use strict';
// Reads per second from one event loop with many reads in flight: our
// non-blocking client ('vantix-orvane-native/async', one connection)
// against node-opcua's client, each with 32 reads outstanding, and ours
// with 64; the same node as the other read rates (the memory provider's
// value; node-opcua's server-held variable). Ratios as time per read,
// ours / node-opcua, so that "at least 3x the rate" is a ceiling of 0.33.

const { recordResult } = require('../../js/lib/report');
const { median, spread, ratioText, pct, rotated } = require('../lib/figures');
const md = require('../lib/markdown');

const ROWS = [
  { key: 'async32', system: 'orvane', method: 'rateAsync32', label: 'ours, non-blocking client, 32 in flight', target: 0.33 },
  { key: 'async64', system: 'orvane', method: 'rateAsync64', label: 'ours, non-blocking client, 64 in flight' },
  { key: 'opcua32', system: 'opcua', method: 'rate32', label: 'node-opcua, 32 in flight' },
];
const MS = 1000;

class AsyncRate {
  constructor() {
    this.rates = Object.fromEntries(ROWS.map((row) => [row.key, []]));
  }

  async warmUp(running) {
    for (const row of ROWS) await running[row.system].agent.rate(row.method, MS / 4);
  }

  async measure(running, round) {
    for (const row of rotated(ROWS, round)) this.rates[row.key].push(await running[row.system].agent.rate(row.method, MS));
  }

  print(results) {
    process.stdout.write('\nReads per second from one event loop, many in flight on one connection (median of the rounds;\n' +
      'ratio: time per read, ours / node-opcua with 32 in flight)\n');
    const peer = median(this.rates.opcua32);
    md.table(['reads per second from one event loop', 'rate', 'time per read ÷ node-opcua (32 in flight)']);
    for (const row of ROWS) {
      const perSecond = median(this.rates[row.key]);
      recordResult(results, `peers.async_rate.${row.key}.per_s`, perSecond);
      const ours = row.system === 'orvane';
      const note = ours ? ratioText(1 / perSecond, 1 / peer, row.target, `${row.label} vs node-opcua, time per read`) : '';
      process.stdout.write(`  ${row.label.padEnd(44)} ${perSecond.toFixed(0).padStart(9)} /s ` +
        `${pct(spread(this.rates[row.key])).padStart(6)}  ${note}\n`);
      md.row([row.label, md.rate(perSecond), ours ? md.ratio(1 / perSecond, 1 / peer, row.target) : '']);
    }
  }
}

module.exports = { AsyncRate };
