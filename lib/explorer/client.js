'use strict';
// The one place the explorer (CLI and web) makes its broker clients and
// asks for their state; every other call goes to the client's operations,
// awaited, so the client behind them can be swapped here alone.

/** A client of the started `system` for `remote`. */
function openClient(system, remote) {
  return system.createClient(remote);
}

/** The client's connection status: a result with `text` (its code) and `isGood`. */
async function connectionStatus(client) {
  return client.getConnectionStatus();
}

async function isConnected(client) {
  return (await connectionStatus(client)).isGood;
}

/** Lets the client's connection go now where the client can say so; else once it is unreferenced. */
async function closeClient(client) {
  await client.close?.();
}

module.exports = { openClient, connectionStatus, isConnected, closeClient };
