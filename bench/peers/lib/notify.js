'use strict';
// The notification scenarios' two ends, alike for every system.
//
// A source changes NOTIFY_NODES-style nodes, each new value being the
// source's CLOCK_MONOTONIC time in ns (process.hrtime.bigint(), as a
// Number: exact for 104 days of uptime). Every process of the machine reads
// the same clock, so the subscriber's own hrtime at its callback, minus the
// value, is the latency from the change at the source to the callback.
//   "flood": batches of `nodes` changes (one per node) back to back for `ms`;
//   "paced": one batch of `nodes` changes every nodes / perSecond seconds.
// `changeBatch(values)` makes one batch (all values alike: its send time)
// and may return a Promise; `pause()` lets the source's own I/O run
// between flood batches.

const nowNs = () => Number(process.hrtime.bigint());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function runSource({ pattern, ms, nodes, perSecond }, changeBatch, pause = () => undefined) {
  const values = new Array(nodes);
  const startNs = nowNs();
  const endNs = startNs + ms * 1e6;
  const periodNs = pattern === 'paced' ? (nodes / perSecond) * 1e9 : 0;
  let changes = 0;
  for (let batch = 0; ; batch += 1) {
    if (periodNs > 0) {
      const dueNs = startNs + batch * periodNs;
      if (dueNs >= endNs) break;
      const waitMs = (dueNs - nowNs()) / 1e6;
      if (waitMs > 0) await sleep(waitMs);
    } else if (nowNs() >= endNs) {
      break;
    }
    values.fill(nowNs());
    await changeBatch(values);
    changes += nodes;
    if (periodNs === 0) await pause();
  }
  return { changes, startNs };
}

// The subscriber's tally of one block: `record(value)` for every data
// notification; values from before the block (initial values, late ones of
// an earlier block) are left out by `end`'s startNs.
class Tally {
  constructor() {
    this.arrivals = [];
    this.lastArrivalNs = 0;
  }

  record(value) {
    const now = nowNs();
    this.arrivals.push(now, value);
    this.lastArrivalNs = now;
  }

  // Waits until `expected` notifications of the block came, or none came
  // for `quietMs` (changes that the system merged or gave up); resolves with
  // { count, lastNs, latenciesUs (with `withLatencies`) }.
  async end({ startNs, expected, quietMs, withLatencies }) {
    const counted = () => {
      let count = 0;
      for (let i = 1; i < this.arrivals.length; i += 2) if (this.arrivals[i] >= startNs) count += 1;
      return count;
    };
    for (;;) {
      const before = this.arrivals.length;
      await sleep(quietMs / 4);
      if (counted() >= expected) break;
      if (this.arrivals.length === before && nowNs() - this.lastArrivalNs > quietMs * 1e6) break;
    }
    let count = 0;
    let lastNs = 0;
    const latenciesUs = [];
    for (let i = 0; i < this.arrivals.length; i += 2) {
      const [arrival, value] = [this.arrivals[i], this.arrivals[i + 1]];
      if (value < startNs) continue;
      count += 1;
      lastNs = Math.max(lastNs, arrival);
      if (withLatencies) latenciesUs.push((arrival - value) / 1000);
    }
    return { count, lastNs, latenciesUs };
  }
}

// `promise`, or a rejection naming `what` after `ms`.
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: not within ${ms} ms`)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

module.exports = { runSource, Tally, nowNs, within };
