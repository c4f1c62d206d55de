'use strict';
// Our client side for agent.js. Every call is synchronous on the calling
// thread: more than one request at a time needs more threads, so the rates
// are measured with one caller and with 4 and 8 worker-thread clients.

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { OrvaneSystem } = require('../../..');
const { BULK_NODES, VALUE } = require('../lib/nodes');
const { rate } = require('../lib/rate');

const memoryBulk = Array.from({ length: BULK_NODES }, (_, i) => `memory/bulk/${i}`);
const jsBulk = Array.from({ length: BULK_NODES }, (_, i) => `x/${i}`);
let written = 0;

const allNumbered = (entries) =>
  entries.length === BULK_NODES && entries.every((entry, i) => entry.result.isGood && entry.value === i);

// `count` worker-thread clients reading memory/value for `ms` each, started
// together once all are connected; resolves with their summed rate.
async function workerRate(ipcPath, count, ms) {
  const gate = new Int32Array(new SharedArrayBuffer(8));
  const workers = Array.from({ length: count }, () =>
    new Worker(path.join(__dirname, 'orvane-rate-worker.js'), { workerData: { ipcPath, ms, gate, count } }));
  const rates = workers.map((worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => code !== 0 && reject(new Error(`rate worker exited with ${code}`)));
  }));
  const all = await Promise.all(rates);
  await Promise.all(workers.map((worker) => worker.terminate()));
  return all.reduce((sum, perSecond) => sum + perSecond, 0);
}

async function connect({ ipcPath }) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  return {
    async read() {
      const { value } = await client.read('memory/value');
      return value === VALUE;
    },
    async readJs() {
      const { value, type } = await client.read('js/value');
      return type === 'double' && typeof value === 'number';
    },
    async write() {
      written += 1;
      return (await client.write('memory/value', VALUE, 'double')).isGood;
    },
    async writeJs() {
      written += 1;
      return (await client.write('js/value', written, 'double')).isGood;
    },
    async bulk() {
      return allNumbered(await client.bulkRead(memoryBulk));
    },
    async bulkJs() {
      return allNumbered(await client.bulkRead(jsBulk));
    },
    rate1(ms) {
      return rate(this.read, 1, ms);
    },
    rate4(ms) {
      return workerRate(ipcPath, 4, ms);
    },
    rate8(ms) {
      return workerRate(ipcPath, 8, ms);
    },
    async close() {
      await system.stop();
    },
  };
}

module.exports = { connect };
