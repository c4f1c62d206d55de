'use strict';
// Round-trip timing of an async operation: warm-up, then timed samples,
// back-to-back or each after a pause (the idle case costs thread wake-ups).

const { setTimeout: sleep } = require('node:timers/promises');
const { summarize } = require('./report');

const BACK_TO_BACK = { warmUp: 2000, samples: 20000, idleMs: 0 };
const AFTER_IDLE = { warmUp: 20, samples: 500, idleMs: 10 };

const nowUs = () => Number(process.hrtime.bigint()) / 1000;

// `roundTrip` resolves to true when the answer is right; a wrong answer
// stops the benchmark, so a figure is never printed for broken work.
async function measureRoundTrips(plan, what, roundTrip) {
  for (let i = 0; i < plan.warmUp; i += 1) {
    if (!(await roundTrip())) throw new Error(`${what}: wrong answer during warm-up`);
  }
  const samples = new Float64Array(plan.samples);
  for (let i = 0; i < plan.samples; i += 1) {
    if (plan.idleMs > 0) await sleep(plan.idleMs);
    const start = nowUs();
    const ok = await roundTrip();
    samples[i] = nowUs() - start;
    if (!ok) throw new Error(`${what}: wrong answer`);
  }
  return summarize(samples);
}

module.exports = { BACK_TO_BACK, AFTER_IDLE, measureRoundTrips, nowUs };
