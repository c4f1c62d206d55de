'use strict';
// Connects the explorer's client, or says why it cannot: the code the
// client's connection status names and what to do about it.

const { CommandError } = require('./errors');
const { maskPassword, endpointOf } = require('./remote-text');
const { defaultIpcDirectory } = require('./default-ipc');
const { openClient, connectionStatus, closeClient } = require('./client');
const { debugLog } = require('../debug-log');

const connectionHints = {
  OV_SEC_UNAUTHORIZED: 'the broker refused the login: wrong user name or password, or the user is not in its users file (orvane-broker user add)',
  OV_SEC_INVALIDSESSION: 'the broker\'s certificate is not the one trusted (check fingerprint= or ca=), or it does not speak TLS 1.3',
  OV_PERMISSION_DENIED: 'the broker\'s socket or its directory belongs to another user (ipc://?brokerUid=UID trusts one)',
};

/** Where the broker of `remote` is looked for: its IPC directory, or the remote with its password masked. */
function brokerLocation(remote, ipc) {
  return endpointOf(remote) === '' ? ipc || defaultIpcDirectory() : maskPassword(remote);
}

function refusal(remote, ipc, code) {
  const endpoint = endpointOf(remote);
  if (code === 'OV_CLIENT_NOT_CONNECTED' && endpoint === '') {
    return `no broker is running at ${brokerLocation(remote, ipc)} (start one with orvane-broker --ipc DIR, or pass --ipc)`;
  }
  const hint = code === 'OV_CLIENT_NOT_CONNECTED'
    ? `nothing answers at ${endpoint} (is orvane-broker running there with --tcp?)`
    : connectionHints[code];
  return `cannot connect to ${maskPassword(remote)}: ${code}${hint ? ` (${hint})` : ''}`;
}

/** A started system of the explorer, without a broker of its own. */
async function startSystem(OrvaneSystem, { ipc = '' }) {
  const system = new OrvaneSystem(ipc);
  await system.start(false);
  return system;
}

/**
 * A client of the started `system` for `remote`. A client that is not
 * connected is a CommandError that says why, unless `requireBroker` is
 * false and there is just no broker yet.
 */
async function connectClient(system, { ipc = '', remote = 'ipc://' }, { requireBroker = true } = {}) {
  debugLog('cli', `connecting to ${maskPassword(remote)} (ipc directory ${system.getIpcPath()})`);
  let client;
  try {
    client = await openClient(system, remote);
  } catch (error) {
    throw new CommandError(`cannot use the remote '${maskPassword(remote)}': ${error.message}`);
  }
  // Without `requireBroker`, only a broker that is not there yet is waited
  // for: a refused login or certificate does not mend itself.
  const status = await connectionStatus(client);
  if (!status.isGood) {
    debugLog('cli', `not connected: ${status.text}`);
    if (requireBroker || status.text !== 'OV_CLIENT_NOT_CONNECTED') {
      await closeClient(client);
      throw new CommandError(refusal(remote, ipc, status.text));
    }
  }
  return client;
}

/** A started system and its client for `remote` (see connectClient); the system is stopped if that fails. */
async function connect(OrvaneSystem, options, connectOptions) {
  const system = await startSystem(OrvaneSystem, options);
  try {
    return { system, client: await connectClient(system, options, connectOptions) };
  } catch (error) {
    await system.stop();
    throw error;
  }
}

module.exports = { connect, connectClient, startSystem, brokerLocation };
