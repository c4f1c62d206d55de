'use strict';
// Each of our paths against the floor of its shape in the same run: its
// p50, its wake-ups and the CPU time of its processes per request beside
// the floor's. A request from a
// client to the broker's memory provider crosses two processes, as the
// ping-pong does; one to a JavaScript provider crosses three threads (in
// another process, or in a worker of the broker's process), as the relay
// does; one over TLS against a ping-pong over TLS on loopback TCP.
// node-opcua's read, two processes, for scale.

const { recordResult } = require('../../js/lib/report');
const { PINGPONG, RELAY, TLS, floorName } = require('../../js/lib/floors');
const { median, ratioText, us, summarize } = require('./figures');
const md = require('./markdown');

const TARGET = 1.1;
const PATHS = [
  { key: 'memory', label: 'client -> broker\'s memory provider', floor: PINGPONG, figure: (l) => l.read.orvane },
  { key: 'js_process', label: 'client -> broker -> JavaScript provider process', floor: RELAY,
    figure: (l) => l.read_js.orvane },
  { key: 'js_inproc', label: 'client -> broker -> JavaScript provider worker, in process', floor: RELAY,
    figure: (l) => l.read_js_inproc.inproc },
  { key: 'tls', label: 'client over TLS -> broker\'s memory provider', floor: TLS, figure: (l, tls) => tls.readFigures.tls },
  { key: 'opcua', label: 'node-opcua client -> server (for scale)', floor: PINGPONG, figure: (l) => l.read.opcua, peer: true },
];

function printPaths(floors, latency, tls, results) {
  process.stdout.write('\nEach path against the unpinned floor of its shape in this run (p50; wake-ups per request of every\n' +
    'process on the path, the median of the rounds, beside the floor\'s per round trip)\n');
  md.table(['path', 'p50', 'wake-ups; CPU per request', 'floor: p50; wake-ups; CPU', 'p50 ÷ floor', 'wake-ups ÷ floor']);
  for (const path of PATHS) {
    const figure = path.figure(latency, tls);
    const p50 = summarize(figure.samples).medianUs;
    const wakeUps = median(figure.wakeUps);
    const cpuUs = median(figure.cpuUs);
    const floor = floors.of(path.floor);
    const target = path.peer ? undefined : TARGET;
    const ratio = ratioText(p50, floor.p50Us, target, `${path.label}, p50 against the ${floorName(path.floor)} floor`);
    recordResult(results, `peers.path.${path.key}.p50_us`, p50);
    recordResult(results, `peers.path.${path.key}.wake_ups`, wakeUps);
    recordResult(results, `peers.path.${path.key}.cpu_us`, cpuUs);
    process.stdout.write(`  ${path.label.padEnd(58)} ${us(p50).padStart(9)} ${wakeUps.toFixed(2).padStart(6)} wake-ups ` +
      `${us(cpuUs).padStart(9)} CPU; ${floorName(path.floor)} ${us(floor.p50Us)}, ${floor.wakeUps.toFixed(2)}, ` +
      `${us(floor.cpuUs)}: ${ratio}, ${(wakeUps / floor.wakeUps).toFixed(2)}x its wake-ups\n`);
    md.row([path.label.replace(/->/g, '→'), md.time(p50), `${wakeUps.toFixed(2)}; ${md.time(cpuUs)}`,
      `${floorName(path.floor)} ${md.time(floor.p50Us)}; ${floor.wakeUps.toFixed(2)}; ${md.time(floor.cpuUs)}`,
      md.ratio(p50, floor.p50Us, target), md.ratio(wakeUps, floor.wakeUps)]);
  }
}

module.exports = { printPaths };
