'use strict';
// One benchmark setup: orvane-broker and a provider, each in a process of
// its own, and this process's started OrvaneSystem with a client of that broker.

const { setTimeout: sleep } = require('node:timers/promises');
const { startBroker, makeIpcDir } = require('./processes');

const CONNECT_TIMEOUT_MS = 10000;

async function untilConnected(client) {
  const deadline = Date.now() + CONNECT_TIMEOUT_MS;
  for (;;) {
    const result = await client.ping().catch(() => undefined);
    if (result && result.isGood) return;
    if (Date.now() > deadline) throw new Error('the client did not reach the broker');
    await sleep(10);
  }
}

// `startProvider(ipcPath, broker)` resolves with a started process ({ stop });
// `broker` is the broker's process ({ child, lines, stop }).
async function startRig(tag, bin, root, startProvider) {
  const { OrvaneSystem } = require(root);
  const ipc = makeIpcDir(tag);
  const cleanups = [ipc.remove];
  const close = async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
    cleanups.length = 0;
  };
  try {
    const broker = await startBroker(bin, ipc.dir);
    cleanups.push(broker.stop);
    const provider = await startProvider(ipc.dir, broker);
    cleanups.push(provider.stop);
    const system = new OrvaneSystem(ipc.dir);
    await system.start(false);
    cleanups.push(() => system.stop());
    const client = await system.createClient('ipc://');
    await untilConnected(client);
    return { ipcPath: ipc.dir, provider, system, client, close };
  } catch (error) {
    await close();
    throw error;
  }
}

module.exports = { startRig };
