'use strict';
// The one place the explorer (CLI and web) makes its broker clients and
// asks for their state. They are non-blocking clients: a node that does
// not answer holds up its own call, never the event loop, so the web
// page, its WebSocket, the other nodes' values and Ctrl-C go on.

const { createClient } = require('../../async');

/** A client of the started `system` for `remote`. */
function openClient(system, remote) {
  return createClient(system, remote);
}

/** The client's connection status: a result with `text` (its code) and `isGood`. */
async function connectionStatus(client) {
  return client.getConnectionStatus();
}

async function isConnected(client) {
  return (await connectionStatus(client)).isGood;
}

/** Settles the client's pending calls and ends its connection. */
async function closeClient(client) {
  await client.close();
}

module.exports = { openClient, connectionStatus, isConnected, closeClient };
