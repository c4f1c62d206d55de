'use strict';
// Round-trip timing of an async operation: warm-up, then timed samples,
// back-to-back or each after a pause (the idle case costs thread wake-ups).

const { setTimeout: sleep } = require('node:timers/promises');
const { summarize } = require('./report');

const BACK_TO_BACK = { warmUp: 2000, samples: 20000, idleMs: 0 };
const AFTER_IDLE = { warmUp: 20, samples: 500, idleMs: 10 };
// Blocks of a comparison measured in alternation (see measureAlternating).
const ALTERNATING_BLOCKS = 8;

const nowUs = () => Number(process.hrtime.bigint()) / 1000;

// `roundTrip` resolves to true when the answer is right; a wrong answer
// stops the benchmark, so a figure is never printed for broken work.
async function warmUp(count, what, roundTrip) {
  for (let i = 0; i < count; i += 1) {
    if (!(await roundTrip())) throw new Error(`${what}: wrong answer during warm-up`);
  }
}

async function collectRoundTrips(count, idleMs, what, roundTrip, samples) {
  for (let i = 0; i < count; i += 1) {
    if (idleMs > 0) await sleep(idleMs);
    const start = nowUs();
    const ok = await roundTrip();
    samples.push(nowUs() - start);
    if (!ok) throw new Error(`${what}: wrong answer`);
  }
}

async function measureRoundTrips(plan, what, roundTrip) {
  await warmUp(plan.warmUp, what, roundTrip);
  const samples = [];
  await collectRoundTrips(plan.samples, plan.idleMs, what, roundTrip, samples);
  return summarize(samples);
}

// Our round trip in blocks alternating with `otherBlock(count)`, which
// resolves with `count` samples of the figure we compare with (taken by
// another program against the same broker and provider), so that a change
// of the machine's load weighs on both alike. Resolves with both summaries.
async function measureAlternating(plan, what, roundTrip, otherBlock) {
  await warmUp(plan.warmUp, what, roundTrip);
  const ours = [];
  const other = [];
  const block = Math.ceil(plan.samples / ALTERNATING_BLOCKS);
  while (ours.length < plan.samples) {
    const count = Math.min(block, plan.samples - ours.length);
    await collectRoundTrips(count, plan.idleMs, what, roundTrip, ours);
    other.push(...(await otherBlock(count)));
  }
  return { ours: summarize(ours), other: summarize(other) };
}

// Several round trips of this process measured in turns, block by block,
// for the same reason. `cases` is [{ what, roundTrip }]; resolves with one
// summary per case, in order.
async function measureInTurns(plan, cases) {
  for (const { what, roundTrip } of cases) await warmUp(plan.warmUp, what, roundTrip);
  const samples = cases.map(() => []);
  const block = Math.ceil(plan.samples / ALTERNATING_BLOCKS);
  while (samples[0].length < plan.samples) {
    const count = Math.min(block, plan.samples - samples[0].length);
    for (const [i, { what, roundTrip }] of cases.entries()) {
      await collectRoundTrips(count, plan.idleMs, what, roundTrip, samples[i]);
    }
  }
  return samples.map(summarize);
}

module.exports = {
  BACK_TO_BACK, AFTER_IDLE, warmUp, collectRoundTrips, measureRoundTrips, measureAlternating, measureInTurns, nowUs,
};
