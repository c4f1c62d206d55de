'use strict';
// Our JavaScript provider in a worker thread of the process that runs the
// broker (orvane-inprocess-client.js), as the README's provider example
// does: "ipc://" there takes the in-process path. Posts "ready" once its
// nodes (lib/js_nodes.js) are registered; stops when told to.

const { parentPort, workerData } = require('node:worker_threads');
const { OrvaneSystem } = require('../../..');
const { registerJsNodes } = require('../lib/js_nodes');

(async () => {
  const system = new OrvaneSystem(workerData.ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await registerJsNodes(provider);
  await provider.start();
  parentPort.postMessage('ready');
  parentPort.once('message', () => system.stop().then(() => parentPort.close()));
})();
