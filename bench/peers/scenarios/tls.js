'use strict';
// TLS: ours over TLS 1.3 on loopback beside the same read over IPC and
// beside node-opcua over loopback TCP ("None", and "SignAndEncrypt" when
// its session could be opened); ratios are ours over TLS / the row. And
// the time from a new connection to its first good read.

const { recordResult } = require('../../js/lib/report');
const { median, spread, ratioText, us, pct, rotated, summarize } = require('../lib/figures');
const md = require('../lib/markdown');
const { timedBlock, warmUp } = require('../lib/blocks');

const READS = [
  { key: 'tls', system: 'orvane', method: 'readTls', label: 'ours, TLS 1.3 on loopback' },
  { key: 'ipc', system: 'orvane', method: 'read', label: 'ours, IPC', targets: { p50: 1.5 } },
  { key: 'opcua', system: 'opcua', method: 'read', label: 'node-opcua, TCP, security None', targets: { p50: 0.4 } },
  { key: 'opcua_secure', system: 'opcua', method: 'readSecure', label: 'node-opcua, TCP, SignAndEncrypt', secure: true },
];
const READ_COUNT = 300;
const CONNECTS = [
  { key: 'tls', system: 'orvane', method: 'newTlsClient', label: 'ours, new TLS client (handshake, login)' },
  { key: 'ipc', system: 'orvane', method: 'newIpcClient', label: 'ours, new IPC client' },
  { key: 'opcua', system: 'opcua', method: 'newSession', label: 'node-opcua, new client and session, None' },
  { key: 'opcua_secure', system: 'opcua', method: 'newSecureSession',
    label: 'node-opcua, new client and session, SignAndEncrypt', secure: true },
];
const CONNECTS_PER_ROUND = 3;

class Tls {
  constructor(secureOpcua) {
    this.reads = READS.filter((row) => secureOpcua || !row.secure);
    this.connects = CONNECTS.filter((row) => secureOpcua || !row.secure);
    this.readFigures = {};
    this.connectFigures = {};
  }

  async warmUp(running) {
    for (const row of this.reads) {
      await warmUp(running[row.system], row.method, READ_COUNT);
      this.readFigures[row.key] = { samples: [], roundMedians: [], wakeUps: [], cpuUs: [] };
    }
    for (const row of this.connects) {
      await running[row.system].agent.call(row.method);
      this.connectFigures[row.key] = [];
    }
  }

  async measure(running, round) {
    for (const row of rotated(this.reads, round)) {
      const { samples, wakeUpsPerCall, cpuUsPerCall } = await timedBlock(running[row.system], row.method, READ_COUNT);
      this.readFigures[row.key].samples.push(...samples);
      this.readFigures[row.key].roundMedians.push(median(samples));
      this.readFigures[row.key].wakeUps.push(wakeUpsPerCall);
      this.readFigures[row.key].cpuUs.push(cpuUsPerCall);
    }
    for (const row of rotated(this.connects, round)) {
      for (let i = 0; i < CONNECTS_PER_ROUND; i += 1) {
        this.connectFigures[row.key].push(await running[row.system].agent.call(row.method));
      }
    }
  }

  print(results) {
    process.stdout.write('\nRead round trip over TLS (ours: orvane-broker --tcp, user login, fingerprint pinned; the memory\n' +
      'provider\'s node) beside IPC and node-opcua on loopback TCP (median and p99 over all rounds; ours TLS / row)\n');
    const ours = summarize(this.readFigures.tls.samples);
    md.table(['read round trip', 'p50 / p99', 'ours over TLS ÷ this: p50; p99']);
    for (const row of this.reads) {
      const figure = this.readFigures[row.key];
      const summary = summarize(figure.samples);
      recordResult(results, `peers.tls_read.${row.key}.p50_us`, summary.medianUs);
      recordResult(results, `peers.tls_read.${row.key}.p99_us`, summary.p99Us);
      const target = (row.targets || {}).p50;
      const contender = row.key === 'tls';
      const note = contender ? '' : `${ratioText(ours.medianUs, summary.medianUs, target, `read over TLS vs ${row.label}, p50`)}; ` +
        `${ratioText(ours.p99Us, summary.p99Us)}`;
      process.stdout.write(`  ${row.label.padEnd(52)} ${us(summary.medianUs).padStart(10)} ${us(summary.p99Us).padStart(10)} ` +
        `${pct(spread(figure.roundMedians)).padStart(7)}  ${note}\n`);
      md.row([row.label, `${md.time(summary.medianUs)} / ${md.time(summary.p99Us)}`, contender ? '' :
        `${md.ratio(ours.medianUs, summary.medianUs, target)}; ${md.ratio(ours.p99Us, summary.p99Us)}`]);
    }
    process.stdout.write(`\nA new connection to its first good read (median of ${CONNECTS_PER_ROUND} per round; ours TLS / row)\n`);
    const oursMs = median(this.connectFigures.tls);
    md.table(['a new connection to its first good read', 'median', 'ours over TLS ÷ this']);
    for (const row of this.connects) {
      const ms = median(this.connectFigures[row.key]);
      recordResult(results, `peers.connect.${row.key}.ms`, ms);
      const contender = row.key === 'tls';
      process.stdout.write(`  ${row.label.padEnd(52)} ${`${ms.toFixed(ms < 10 ? 2 : 0)} ms`.padStart(10)}  ` +
        `${contender ? '' : ratioText(oursMs, ms)}\n`);
      md.row([row.label, md.time(ms * 1000), contender ? '' : md.ratio(oursMs, ms)]);
    }
  }
}

module.exports = { Tls };
