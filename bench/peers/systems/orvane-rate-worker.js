'use strict';
// One worker-thread client of orvane-client.js's rates: connects, waits at
// the shared gate until every worker is connected, then reads memory/value
// back to back for `ms` and posts its requests per second.

const { workerData, parentPort } = require('node:worker_threads');
const { OrvaneSystem } = require('../../..');
const { VALUE } = require('../lib/nodes');

async function main({ ipcPath, ms, gate, count }) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  if ((await client.read('memory/value')).value !== VALUE) throw new Error('wrong answer');
  // gate[0]: workers connected; gate[1]: 1 once all are.
  Atomics.add(gate, 0, 1);
  Atomics.notify(gate, 0);
  while (Atomics.load(gate, 1) === 0) {
    const connected = Atomics.load(gate, 0);
    if (connected >= count) Atomics.store(gate, 1, 1);
    else Atomics.wait(gate, 0, connected, 50);
  }
  let done = 0;
  const start = process.hrtime.bigint();
  const deadline = start + BigInt(ms) * 1000000n;
  while (process.hrtime.bigint() < deadline) {
    if ((await client.read('memory/value')).value !== VALUE) throw new Error('wrong answer');
    done += 1;
  }
  const perSecond = done / (Number(process.hrtime.bigint() - start) / 1e9);
  await system.stop();
  parentPort.postMessage(perSecond);
}

main(workerData).catch((error) => {
  throw error;
});
