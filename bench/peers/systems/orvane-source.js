'use strict';
// Our source of changes for the notification scenarios, for agent.js: a
// client in a process of its own writing memory/notify/<n> of the broker's
// memory provider, which reports each change to the subscriptions (no
// sampling). A batch is one bulkWrite.

const { OrvaneSystem } = require('../../..');
const { runSource } = require('../lib/notify');

async function connect({ ipcPath }) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  return {
    async run(args) {
      const addresses = Array.from({ length: args.nodes }, (_, i) => `memory/notify/${i}`);
      const types = addresses.map(() => 'double');
      return runSource(args, async (values) => {
        const written = await client.bulkWrite(addresses, values, types);
        if (!written.every((entry) => entry.result.isGood)) throw new Error('bulkWrite failed');
      });
    },
    async close() {
      await system.stop();
    },
  };
}

module.exports = { connect };
