'use strict';
// What the facade must know of a node before it shows it: whether it holds
// a value (an OPC UA variable) or only children (a folder), its type, and
// its metadata. Several nodes at once take one bulk call of each kind.

const { NodeMetadata } = require('../tables');

function metadataOf(buffer) {
  if (!(buffer instanceof Uint8Array)) return null;
  try {
    return NodeMetadata.read(buffer);
  } catch {
    return null;
  }
}

// A value of one of these types is no value: such a node is a folder.
const noValue = new Set(['unknown', 'empty']);

function factsOf(address, metadataEntry, readEntry) {
  const metadata = metadataEntry?.result?.isGood ? metadataOf(metadataEntry.value) : null;
  const readable = readEntry?.result?.isGood === true;
  if (metadata === null && !readable) return null;
  const holdsValue = metadata?.nodeClass === 'Variable' || (readable && !noValue.has(readEntry.type));
  return {
    address,
    kind: holdsValue ? 'variable' : 'folder',
    type: readable ? readEntry.type : 'unknown',
    value: readable ? readEntry.value : null,
    metadata,
  };
}

// A bulk call refused as a whole answers every address with its code.
async function bulk(call, addresses) {
  try {
    return await call(addresses);
  } catch {
    return addresses.map(() => null);
  }
}

/** The facts of each address (null for one that is not there), in order. */
async function readFacts(client, addresses) {
  if (addresses.length === 0) return [];
  const [metadata, values] = await Promise.all([
    bulk((a) => client.bulkReadMetadata(a), addresses),
    bulk((a) => client.bulkRead(a), addresses),
  ]);
  return addresses.map((address, i) => factsOf(address, metadata[i], values[i]));
}

module.exports = { readFacts };
