'use strict';
// A JavaScript provider of reliability runs, in a process of its own:
//   node counter-provider.js <ipcPath> <subtree prefix, for example rel/p3>
// Serves <prefix>/** : a read of <prefix>/n<i> answers the "int32" i, or
// what was last written there; <prefix>/tick answers a number that grows
// with every read, so that its subscribers always see changes.
// Prints "ready" once the subtree is registered; stops on SIGTERM.

const { OrvaneSystem } = require('../..');

async function main([ipcPath, prefix]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  const written = new Map();
  let tick = 0;
  const result = await provider.registerNode(`${prefix}/**`, {
    onRead(address, data, answer) {
      if (address === `${prefix}/tick`) return answer.setResult(0, ++tick, 'int32');
      if (written.has(address)) return answer.setResult(0, written.get(address), 'int32');
      const index = Number(address.slice(prefix.length + 2));
      if (Number.isInteger(index)) return answer.setResult(0, index, 'int32');
      return answer.setResult(0x80010001, null); // OV_INVALID_ADDRESS
    },
    onWrite(address, data, answer) {
      written.set(address, data.value);
      answer.setResult(0, null);
    },
  }, 5000);
  if (!result.isGood) throw new Error(`registration refused: ${result.text}`);
  process.stdout.write('ready\n');
  process.once('SIGTERM', () => system.stop().then(() => process.exit(0)));
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
