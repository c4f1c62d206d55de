'use strict';
// The node-opcua peer's source of changes for the notification scenarios,
// for agent.js: a client in a process of its own (security "None")
// writing ns=1;s=notify/<n> of the server, as our source writes the
// broker's memory provider. A batch is one write of every node.

const { AttributeIds, DataType, StatusCodes } = require('node-opcua');
const { runSource } = require('../lib/notify');
const { openSession } = require('./opcua-client');

async function connect({ port, pki }) {
  const { client, session } = await openSession(port, pki, 'none');
  return {
    run(args) {
      const nodeIds = Array.from({ length: args.nodes }, (_, i) => `ns=1;s=notify/${i}`);
      return runSource(args, async (values) => {
        const statusCodes = await session.write(nodeIds.map((nodeId, i) => ({
          nodeId, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Double, value: values[i] } },
        })));
        if (!statusCodes.every((statusCode) => statusCode === StatusCodes.Good)) throw new Error('write failed');
      });
    },
    async close() {
      await session.close();
      await client.disconnect();
    },
  };
}

module.exports = { connect };
