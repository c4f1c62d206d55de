'use strict';
// Timed blocks of calls of one agent, with the wake-ups and CPU time per
// call of every process on the path (the agent's and the server side's), and the untimed
// warm-up before them.

const { countingWakeUps } = require('../../js/lib/wake_ups');
const { median } = require('./figures');

const STEADY = 0.1;
const MAX_WARM_UP_BLOCKS = 10;

// `entry`: { agent, pids } of the suite's running systems.
async function timedBlock(entry, method, count) {
  const { value: samples, wakeUps, cpuNs } = await countingWakeUps(entry.pids,
    () => entry.agent.latency(method, count));
  return { samples, wakeUpsPerCall: wakeUps / count, cpuUsPerCall: cpuNs / 1000 / count };
}

// Blocks of `count` untimed calls until two blocks in a row have medians
// within 10 % of each other (a process's first calls pay its JIT, caches
// and connection set-up: node-opcua's first hundreds of reads take three
// times as long); resolves with the number of blocks it took.
async function warmUp(entry, method, count) {
  let last = median(await entry.agent.latency(method, count));
  for (let blocks = 2; blocks <= MAX_WARM_UP_BLOCKS; blocks += 1) {
    const next = median(await entry.agent.latency(method, count));
    if (Math.abs(next - last) <= STEADY * last) return blocks;
    last = next;
  }
  return MAX_WARM_UP_BLOCKS;
}

module.exports = { timedBlock, warmUp };
