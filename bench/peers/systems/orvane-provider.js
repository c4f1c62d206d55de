'use strict';
// Our server side besides orvane-broker (which serves memory/** from its
// built-in memory provider): a JavaScript provider in a process of its own.
//   node orvane-provider.js <ipcPath> [memory nodes]
// Creates memory/value ("double" 42.5), memory/bulk/<n> ("int32" n) and
// memory/notify/<n> ("double" 0, changed by the notification source) in
// the memory provider, and registers the JavaScript nodes of
// lib/js_nodes.js. Prints "ready" once both are in place; stops on SIGTERM.

const { OrvaneSystem } = require('../../..');
const { BULK_NODES, NOTIFY_NODES, VALUE } = require('../lib/nodes');
const { registerJsNodes } = require('../lib/js_nodes');

async function untilConnected(isConnected) {
  const deadline = Date.now() + 10000;
  while (!(await isConnected())) {
    if (Date.now() > deadline) throw new Error('no connection to the broker');
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

async function main([ipcPath, memoryNodes = String(BULK_NODES)]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  await untilConnected(async () => (await client.ping().catch(() => undefined))?.isGood);
  await client.create('memory/value', VALUE, 'double');
  const addresses = Array.from({ length: Number(memoryNodes) }, (_, i) => `memory/bulk/${i}`);
  const created = await client.bulkCreate(addresses, addresses.map((_, i) => i), addresses.map(() => 'int32'));
  if (!created.every((entry) => entry.result.isGood)) throw new Error('memory nodes not created');
  const notify = Array.from({ length: NOTIFY_NODES }, (_, i) => `memory/notify/${i}`);
  const notifyCreated = await client.bulkCreate(notify, notify.map(() => 0), notify.map(() => 'double'));
  if (!notifyCreated.every((entry) => entry.result.isGood)) throw new Error('notify nodes not created');

  const provider = await system.createProvider('ipc://');
  await provider.start();
  await untilConnected(() => provider.isConnected());
  await registerJsNodes(provider);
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
