'use strict';
// JavaScript providers in a worker thread of the benchmark's process, for
// 25.in-process.js, one per [remote, prefix] of workerData.providers; by
// default one reaches the process's embedded broker through its in-process
// channel ("ipc://"), the other through its Unix socket ("ipc://?inProcess=0").
// Each answers at once:
//   <prefix>/value   the "double" 42.5
//   <prefix>/bulk/** the "int32" index at the end of the address
// with <prefix> "inproc" and "socket" by default. Posts "ready" once all are
// connected and registered; stops when told to.

const { parentPort, workerData } = require('node:worker_threads');
const { OrvaneSystem } = require('../../..');
const { waitForConnection } = require('./connection');

async function startProvider(system, remote, prefix) {
  const provider = await system.createProvider(remote);
  await provider.start();
  await waitForConnection(provider);
  await provider.registerNode(`${prefix}/value`, {
    onRead(address, data, result) {
      result.setResult(0, 42.5, 'double');
    },
  });
  const bulkPrefix = `${prefix}/bulk/`;
  await provider.registerNode(`${prefix}/bulk/**`, {
    onRead(address, data, result) {
      result.setResult(0, Number(address.slice(bulkPrefix.length)), 'int32');
    },
  });
}

async function main() {
  const system = new OrvaneSystem(workerData.ipcPath);
  await system.start(false);
  const providers = workerData.providers || [['ipc://', 'inproc'], ['ipc://?inProcess=0', 'socket']];
  for (const [remote, prefix] of providers) await startProvider(system, remote, prefix);
  parentPort.once('message', async () => {
    await system.stop();
    parentPort.close();
  });
  parentPort.postMessage('ready');
}

main().catch((error) => {
  console.error(error);
  process.exit(2);
});
