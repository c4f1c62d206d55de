'use strict';
// A JavaScript provider in a process of its own, for 20.js-provider.js.
//   node js-provider.js <ipcPath>
// Nodes:
//   jsbench/value         onRead answers the "double" 42.5 at once
//   jsbench/deferred/**   onRead keeps every request and answers them all
//                         (each "jsbench/deferred/<n>" with the "int32" n)
//                         once no new request has come for 100 ms
//   jsbench/peak          onRead answers the "uint32" largest number of
//                         deferred requests that were outstanding at once
// Prints "ready" once the nodes are registered; stops on SIGTERM.

const { OrvaneSystem } = require('../../..');
const { waitForConnection } = require('./connection');

const DEFERRED_PREFIX = 'jsbench/deferred/';
const QUIET_MS = 100;
const DEFERRED_TIMEOUT_MS = 60000;

async function main([ipcPath]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  await waitForConnection(provider);

  let pending = [];
  let peak = 0;
  let timer;
  const answerAll = () => {
    const answering = pending;
    pending = [];
    for (const { address, result } of answering) {
      const index = Number(address.slice(DEFERRED_PREFIX.length));
      if (Number.isInteger(index)) result.setResult(0, index, 'int32');
      else result.setResult(0x80010001, null); // OV_INVALID_ADDRESS
    }
  };

  await provider.registerNode('jsbench/value', {
    onRead(address, data, result) {
      result.setResult(0, 42.5, 'double');
    },
  });
  await provider.registerNode('jsbench/deferred/**', {
    onRead(address, data, result) {
      pending.push({ address, result });
      peak = Math.max(peak, pending.length);
      clearTimeout(timer);
      timer = setTimeout(answerAll, QUIET_MS);
    },
  }, DEFERRED_TIMEOUT_MS);
  await provider.registerNode('jsbench/peak', {
    onRead(address, data, result) {
      result.setResult(0, peak, 'uint32');
    },
  });

  process.once('SIGTERM', async () => {
    await system.stop();
    process.exit(0);
  });
  process.stdout.write('ready\n');
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exit(2);
});
