'use strict';
// The metadata step of `meta`: a node's NodeMetadata table as a plain object.

const { call } = require('./call');
const { CommandError } = require('./errors');
const { NodeMetadata } = require('../tables');

async function readNodeMetadata(client, address) {
  const metadata = await call('meta', address, client.readMetadata(address));
  try {
    return NodeMetadata.read(metadata);
  } catch (error) {
    throw new CommandError(`meta '${address}': the node answered metadata that is not a NodeMetadata table (${error.message})`);
  }
}

module.exports = { readNodeMetadata };
