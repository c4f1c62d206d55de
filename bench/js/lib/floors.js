'use strict';
// The machine's floors, measured by orvane-floors in the same run as the
// figures they sit beside: a 100-byte round trip between two processes
// (the ping-pong) and through a third (the relay), unpinned as programs
// run by default and, labelled apart, pinned to one CPU, and a ping-pong
// over TLS on loopback TCP, each with its wake-ups per round trip. A run measures them more than once (at its
// start and end, or once per round) and reports the median of each.

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { summarize, printFigure } = require('./report');

const KINDS = [
  { key: 'pingpong.unpinned', label: 'ping-pong, 2 processes, unpinned' },
  { key: 'relay.unpinned', label: 'relay, 3 processes, unpinned' },
  { key: 'pingpong.pinned', label: 'ping-pong, 2 processes, pinned to one CPU' },
  { key: 'relay.pinned', label: 'relay, 3 processes, pinned to one CPU' },
  { key: 'tls.unpinned', label: 'TLS ping-pong on TCP, 2 processes, unpinned' },
];
const PINGPONG = 'pingpong.unpinned';
const RELAY = 'relay.unpinned';
const TLS = 'tls.unpinned';
const NAMES = { pingpong: 'ping-pong', relay: 'relay', tls: 'TLS ping-pong' };
// "relay" for 'relay.unpinned'.
const floorName = (key) => NAMES[key.split('.')[0]];

const median = (values) => summarize(values).medianUs;

class Floors {
  constructor(bin, roundTrips = 5000) {
    this.program = path.join(bin, 'orvane-floors');
    this.roundTrips = roundTrips;
    this.runs = [];
  }

  // One measurement of every floor (about a second), synchronous: nothing
  // else of the benchmark runs meanwhile.
  measure() {
    const text = execFileSync(this.program, ['--json', '--round-trips', String(this.roundTrips)], { encoding: 'utf8' });
    this.runs.push(JSON.parse(text));
    return this;
  }

  // { p50Us, p99Us, wakeUps, cpuUs, runs: [p50 of each run] } of one kind
  // (cpuUs: the CPU time of all its processes per round trip).
  of(key) {
    const runs = this.runs.map((run) => run[key]);
    return {
      p50Us: median(runs.map((floor) => floor.p50Us)),
      p99Us: median(runs.map((floor) => floor.p99Us)),
      wakeUps: median(runs.map((floor) => floor.wakeUps)),
      cpuUs: median(runs.map((floor) => floor.cpuUs)),
      runs: runs.map((floor) => floor.p50Us),
    };
  }

  lines() {
    const us = (v) => `${v.toFixed(1)} us`;
    return this.rows().map((floor) => {
      const { label } = floor;
      const range = `${Math.min(...floor.runs).toFixed(1)}-${Math.max(...floor.runs).toFixed(1)} us`;
      return `  ${label.padEnd(44)} p50 ${us(floor.p50Us).padStart(9)}  p99 ${us(floor.p99Us).padStart(9)}  ` +
        `${floor.wakeUps.toFixed(2)} wake-ups, ${us(floor.cpuUs)} of CPU per round trip  (p50 of ${floor.runs.length} runs: ${range})`;
    });
  }

  print(title = 'Floors of this run (100-byte round trips over Unix sockets, and TLS on TCP, no Orvane code)') {
    process.stdout.write(`\n${title}\n${this.lines().join('\n')}\n`);
  }

  // [{ key, label, p50Us, p99Us, wakeUps, runs }], one per floor.
  rows() {
    return KINDS.map(({ key, label }) => ({ key, label, ...this.of(key) }));
  }

  // "1.23x the relay floor" for a p50 against the unpinned floor `key`.
  ratio(valueUs, key) {
    const floor = this.of(key).p50Us;
    return `${(valueUs / floor).toFixed(2)}x the ${floorName(key)} floor`;
  }
}

// "<label>  1.23 x   of the relay floor (38.1 us so far in this run)".
function printFloorRatio(floors, label, valueUs, key) {
  const floor = floors.of(key).p50Us;
  printFigure(label, valueUs / floor, 'x', `of the ${floorName(key)} floor ` +
    `(${floor.toFixed(1)} us so far in this run)`, 2);
}

// For a benchmark script: the floors at its start and again when it ends,
// printed then, beside its figures.
function reportFloors(bin) {
  const floors = new Floors(bin).measure();
  process.on('exit', () => {
    floors.measure().print();
  });
  return floors;
}

module.exports = { Floors, reportFloors, printFloorRatio, floorName, PINGPONG, RELAY, TLS };
