'use strict';
// A JavaScript provider that serves "<prefix>/n<i>" (i < count) as the
// "int32" i, registered in one of three ways, for 30.many-nodes.js:
//   node many-nodes-provider.js <ipcPath> <layout> <prefix> <count>
//   subtree    one registration "<prefix>/**" with an onRead callback
//   exact      <count> registrations, each with an onRead callback
//   exact-all  <count> registrations, each with all six callbacks
// The requests of all registrations share the provider's one thread-safe
// function (one libuv async handle).
// Prints "ready {registerMs, rssMb}" once registered; on SIGTERM stops and
// prints "stopped {stopMs}".

const { OrvaneSystem } = require('../../..');
const { waitForConnection } = require('./connection');

const OV_INVALID_ADDRESS = 0x80010001;
const OV_UNSUPPORTED = 0x80010002;

function callbacksFor(layout, prefix) {
  const nodePrefix = `${prefix}/n`;
  const onRead = (address, data, result) => {
    const index = Number(address.slice(nodePrefix.length));
    if (address.startsWith(nodePrefix) && Number.isInteger(index)) result.setResult(0, index, 'int32');
    else result.setResult(OV_INVALID_ADDRESS, null);
  };
  if (layout !== 'exact-all') return { onRead };
  const unsupported = (...args) => args[args.length - 1].setResult(OV_UNSUPPORTED, null);
  return {
    onRead, onWrite: unsupported, onCreate: unsupported, onRemove: unsupported, onBrowse: unsupported,
    onMetadata: unsupported,
  };
}

async function register(provider, layout, prefix, count) {
  const callbacks = callbacksFor(layout, prefix);
  const addresses = layout === 'subtree' ? [`${prefix}/**`] : Array.from({ length: count }, (_, i) => `${prefix}/n${i}`);
  for (const address of addresses) {
    const result = await provider.registerNode(address, callbacks);
    if (!result.isGood) throw new Error(`registerNode ${address}: ${result.text}`);
  }
}

async function main([ipcPath, layout, prefix, countText]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  await waitForConnection(provider);

  const rssBefore = process.memoryUsage().rss;
  const start = process.hrtime.bigint();
  await register(provider, layout, prefix, Number(countText));
  const registerMs = Number(process.hrtime.bigint() - start) / 1e6;
  const rssMb = (process.memoryUsage().rss - rssBefore) / 1048576;

  process.once('SIGTERM', async () => {
    const stopStart = process.hrtime.bigint();
    await system.stop();
    const stopMs = Number(process.hrtime.bigint() - stopStart) / 1e6;
    process.stdout.write(`stopped ${JSON.stringify({ stopMs })}\n`);
    process.exit(0);
  });
  process.stdout.write(`ready ${JSON.stringify({ registerMs, rssMb })}\n`);
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exit(2);
});
