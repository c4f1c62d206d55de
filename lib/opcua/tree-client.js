'use strict';
// The one place that knows which client the facade reaches the broker
// with. Everything else calls the operations below, each returning a
// Promise, so that a slow provider never holds the event loop that serves
// the OPC UA clients: the non-blocking client of `vantix-orvane-native/async`.
//
// Until that entry point is in this checkout the synchronous client stands
// in, with a warning on stderr; remove the stand-in with it.

function nonBlockingEntry() {
  try {
    return require('vantix-orvane-native/async');
  } catch (error) {
    if (error.code === 'MODULE_NOT_FOUND' || error.code === 'ERR_PACKAGE_PATH_NOT_EXPORTED') return null;
    throw error;
  }
}

const operations = ['browse', 'read', 'write', 'readJson', 'readMetadata', 'bulkRead', 'bulkReadMetadata',
  'createSubscription', 'isConnected', 'getConnectionStatus'];
let warned = false;

async function standIn(system, remote) {
  if (!warned) {
    warned = true;
    process.stderr.write('orvane opcua: the non-blocking client is not in this build; using the synchronous one\n');
  }
  const client = await system.createClient(remote);
  const bound = Object.fromEntries(operations.map((name) => [name, client[name].bind(client)]));
  return { ...bound, close: async () => {} };
}

/**
 * A client of the broker at `remote` for a started `system`:
 * browse, read, write, readJson, readMetadata, bulkRead, bulkReadMetadata,
 * createSubscription, isConnected, getConnectionStatus and close.
 */
async function openTreeClient(system, remote) {
  const entry = nonBlockingEntry();
  if (entry === null) return standIn(system, remote);
  return entry.createClient(system, remote);
}

module.exports = { openTreeClient };
