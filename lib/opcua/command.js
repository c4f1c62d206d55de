'use strict';
// `orvane opcua`: serves the tree under --root to OPC UA clients until the
// command is stopped (Ctrl-C or SIGTERM). It starts whether or not a broker
// runs: the facade's client connects when one appears, and monitored items
// resume whenever the broker comes back.

const { openTreeClient } = require('./tree-client');
const { startOpcuaServer } = require('./server');
const { isLoopback } = require('./security');
const { opcuaStack } = require('./stack');
const { CommandError } = require('../explorer/errors');
const { brokerLocation } = require('../explorer/connection');
const { maskPassword } = require('../explorer/remote-text');

const DEFAULT_PORT = 4840;
const DEFAULT_HOST = '127.0.0.1';

// User logins go where the facade's own remote goes: the same TCP
// endpoint, or the same socket (ipc://USER:PASSWORD@).
function loginRemoteOf(options) {
  return options['login-remote'] || options.remote;
}

// `system`: started by the command line, which also stops it.
async function opcua({ system }, operands, options, out, progress, stopped, err = process.stderr) {
  opcuaStack();
  let client;
  let facade;
  try {
    try {
      client = await openTreeClient(system, options.remote);
    } catch (error) {
      throw new CommandError(`cannot use the remote '${maskPassword(options.remote)}': ${error.message}`);
    }
    if (!client.isConnected()) {
      err.write(`orvane opcua: no broker at ${brokerLocation(options.remote, options.ipc)} yet; serving it once one starts\n`);
    }
    const host = options.listen ?? DEFAULT_HOST;
    const port = options.port ?? DEFAULT_PORT;
    try {
      facade = await startOpcuaServer({
        client,
        openClient: (remote) => openTreeClient(system, remote),
        root: options.root ?? '',
        writable: options.writable === true,
        host,
        port,
        brokerDirectory: system.getIpcPath(),
        loginRemote: loginRemoteOf(options),
        idleMs: options.idle === undefined ? undefined : options.idle * 1000,
      });
    } catch (error) {
      throw new CommandError(`cannot serve OPC UA on ${host}:${port}: ${error.message}`);
    }
    const security = isLoopback(host) ? 'loopback: security None allowed' : 'Sign and SignAndEncrypt only, user logins';
    const mode = options.writable ? 'writable' : 'read-only (--writable allows writes)';
    out.write(`orvane opcua: serving ${facade.endpointUrl} (${security}, ${mode}); Ctrl-C ends\n`);
    await stopped;
  } finally {
    await facade?.stop();
    await client?.close();
  }
}

opcua.connectsItself = true;

module.exports = { opcua, DEFAULT_PORT };
