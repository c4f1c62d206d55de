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

// A block of `count` timed round trips of this process, for measureBlocks.
const inProcess = (what, roundTrip, idleMs = 0) => async (count) => {
  const samples = [];
  await collectRoundTrips(count, idleMs, what, roundTrip, samples);
  return samples;
};

// Several figures measured in turns, block by block, so that a change of
// the machine's load weighs on all of them alike. Each of `blocks` resolves
// with `count` samples (taken in this process, or by a long-lived process
// of its own against the same broker and provider); resolves with one
// summary per block function, in order.
async function measureBlocks(samplesEach, blocks) {
  const samples = blocks.map(() => []);
  const block = Math.ceil(samplesEach / ALTERNATING_BLOCKS);
  while (samples[0].length < samplesEach) {
    const count = Math.min(block, samplesEach - samples[0].length);
    for (const [i, take] of blocks.entries()) samples[i].push(...(await take(count)));
  }
  return samples.map(summarize);
}

// Our round trip in blocks alternating with `otherBlock(count)`. Resolves
// with both summaries.
async function measureAlternating(plan, what, roundTrip, otherBlock) {
  await warmUp(plan.warmUp, what, roundTrip);
  const [ours, other] = await measureBlocks(plan.samples, [inProcess(what, roundTrip, plan.idleMs), otherBlock]);
  return { ours, other };
}

// Several round trips of this process measured in turns. `cases` is
// [{ what, roundTrip }]; resolves with one summary per case, in order.
async function measureInTurns(plan, cases) {
  for (const { what, roundTrip } of cases) await warmUp(plan.warmUp, what, roundTrip);
  return measureBlocks(plan.samples, cases.map(({ what, roundTrip }) => inProcess(what, roundTrip, plan.idleMs)));
}

module.exports = {
  BACK_TO_BACK, AFTER_IDLE, warmUp, collectRoundTrips, measureRoundTrips, inProcess, measureBlocks, measureAlternating,
  measureInTurns, nowUs,
};
