'use strict';
// A JavaScript provider that serves "many/n<i>" (i < count) as the "int32" i,
// registered in one of three ways, for 30.many-nodes.js:
//   node many-nodes-provider.js <ipcPath> <layout> <count>
//   subtree    one registration "many/**" with an onRead callback
//   exact      <count> registrations, each with an onRead callback
//   exact-all  <count> registrations, each with all six callbacks
// Every callback of a registration is a thread-safe function of its own,
// and each of those owns a libuv async handle of the provider's event loop.
// Prints "ready {registerMs, rssMb}" once registered; on SIGTERM stops and
// prints "stopped {stopMs}".

const { OrvaneSystem } = require('../../..');
const { waitForConnection } = require('./connection');

const PREFIX = 'many/n';

function answerIndex(address, data, result) {
  const index = Number(address.slice(PREFIX.length));
  if (Number.isInteger(index)) result.setResult(0, index, 'int32');
  else result.setResult(0x80010001, null); // OV_INVALID_ADDRESS
}

function unsupported(address, result) {
  result.setResult(0x80010002, null); // OV_UNSUPPORTED
}

const allCallbacks = {
  onRead: answerIndex,
  onWrite: (address, data, result) => unsupported(address, result),
  onCreate: (address, data, result) => unsupported(address, result),
  onRemove: unsupported,
  onBrowse: unsupported,
  onMetadata: unsupported,
};

async function register(provider, layout, count) {
  if (layout === 'subtree') {
    const result = await provider.registerNode('many/**', { onRead: answerIndex });
    if (!result.isGood) throw new Error(`registerNode many/**: ${result.text}`);
    return;
  }
  const callbacks = layout === 'exact-all' ? allCallbacks : { onRead: answerIndex };
  for (let i = 0; i < count; i += 1) {
    const result = await provider.registerNode(`${PREFIX}${i}`, callbacks);
    if (!result.isGood) throw new Error(`registerNode ${PREFIX}${i}: ${result.text}`);
  }
}

async function main([ipcPath, layout, countText]) {
  const count = Number(countText);
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  await waitForConnection(provider);

  const rssBefore = process.memoryUsage().rss;
  const start = process.hrtime.bigint();
  await register(provider, layout, count);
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
