'use strict';
// Our in-process path for agent.js, the shape of the README's provider
// example: this process runs the broker (OrvaneSystem.start(true)), the
// JavaScript provider runs in a worker thread of it, and the client on
// the main thread reads through the broker's in-process channel. No other
// process is on the path.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { OrvaneSystem } = require('../../..');
const { BULK_NODES } = require('../lib/nodes');
const { allNumbered } = require('./orvane-client');

const jsBulk = Array.from({ length: BULK_NODES }, (_, i) => `x/${i}`);
let written = 0;

function startWorker(ipcPath) {
  const worker = new Worker(path.join(__dirname, 'orvane-worker-provider.js'), { workerData: { ipcPath } });
  return new Promise((resolve, reject) => {
    worker.once('error', reject);
    worker.once('message', () => resolve(worker));
  });
}

async function connect() {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-peers-inprocess-'));
  const system = new OrvaneSystem(ipcPath);
  await system.start(true);
  const worker = await startWorker(ipcPath);
  const client = await system.createClient('ipc://');
  return {
    async readJs() {
      const { value, type } = await client.read('js/value');
      return type === 'double' && typeof value === 'number';
    },
    async writeJs() {
      written += 1;
      return (await client.write('js/value', written, 'double')).isGood;
    },
    async bulkJs() {
      return allNumbered(await client.bulkRead(jsBulk));
    },
    async close() {
      worker.postMessage('stop');
      await new Promise((resolve) => worker.once('exit', resolve));
      await system.stop();
      fs.rmSync(ipcPath, { recursive: true, force: true });
    },
  };
}

module.exports = { connect };
