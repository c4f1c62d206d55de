'use strict';
// Changes COUNT double nodes of the broker's memory provider (memory/opcua/nN)
// every millisecond with one bulk write, for the facade's notification
// figure; creates them first. Prints "ready".
//
//   node opcua-writer.js <ipcPath> <COUNT>

const { runUntilTerminated } = require('./run-until-terminated');
const { OrvaneSystem } = require('../../..');

async function main([ipcPath, count]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  const addresses = Array.from({ length: Number(count) }, (unused, i) => `memory/opcua/n${i}`);
  await client.bulkCreate(addresses, addresses.map(() => 0));
  process.stdout.write('ready\n');
  let tick = 0;
  setInterval(() => {
    tick += 1;
    client.bulkWrite(addresses, addresses.map(() => tick));
  }, 1);
  return system;
}

runUntilTerminated(main);
