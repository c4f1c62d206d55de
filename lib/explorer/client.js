'use strict';
// The one place the explorer (CLI and web) makes its broker clients and
// asks for their state. They are non-blocking clients: a node that does
// not answer holds up its own call, never the event loop, so the web
// page, its WebSocket, the other nodes' values and Ctrl-C go on.

const { createClient } = require('../../async');
const { codeOf } = require('./call');

// A client that lost its broker connects again on its next call, and says
// it is not connected until then: a ping is that call, at most this often.
const PROBE_INTERVAL_MS = 1000;
const PROBE_TIMEOUT_MS = 5000;
const lastProbe = new WeakMap();

/** A client of the started `system` for `remote`. */
function openClient(system, remote) {
  return createClient(system, remote);
}

/** The client's connection status: { text (its code), isGood }. */
async function connectionStatus(client) {
  const status = client.getConnectionStatus();
  if (status.isGood || Date.now() - (lastProbe.get(client) ?? 0) < PROBE_INTERVAL_MS) return status;
  lastProbe.set(client, Date.now());
  try {
    const answer = await client.withOptions({ timeout: PROBE_TIMEOUT_MS }).ping();
    return answer.isBad ? answer : { text: 'OV_OK', isGood: true };
  } catch (error) {
    return { text: codeOf(error) ?? status.text, isGood: false };
  }
}

async function isConnected(client) {
  return (await connectionStatus(client)).isGood;
}

/** Settles the client's pending calls and ends its connection. */
async function closeClient(client) {
  await client.close();
}

module.exports = { openClient, connectionStatus, isConnected, closeClient };
