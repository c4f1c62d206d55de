'use strict';
// `orvane web`: serves the live explorer page until the command is stopped
// (Ctrl-C or SIGTERM). On loopback, without --login, every page uses this
// command's own client; it starts whether or not a broker runs: the client
// connects when one appears, and the page follows. Beyond loopback, or
// with --login, it serves HTTPS only and each page logs in to the broker
// as a broker user, with a client of its own.

const dns = require('node:dns');
const { startWebServer } = require('./server');
const { OpenAccess } = require('./open-access');
const { LoginSessions } = require('./login-sessions');
const { tlsIdentity } = require('./tls-identity');
const { hostNamesFor } = require('./host-names');
const { parseListen } = require('../explorer/listen-address');
const { CommandError } = require('../explorer/errors');
const { brokerLocation, connectClient } = require('../explorer/connection');
const { isConnected } = require('../explorer/client');
const { checkLoginRemote } = require('../explorer/user-remote');

const DEFAULT_IDLE_SECONDS = 900;

// The address the server binds for HOST (what listen would resolve it to).
async function bindAddress(host) {
  try {
    return (await dns.promises.lookup(host)).address;
  } catch (error) {
    throw new CommandError(`cannot listen on ${host}: ${error.code ?? error.message}`);
  }
}

async function openAccess({ system }, options, err) {
  const client = await connectClient(system, options, { requireBroker: false });
  const connected = await isConnected(client);
  if (!connected) {
    err.write(`orvane web: no broker at ${brokerLocation(options.remote, options.ipc)} yet; the page connects when one starts\n`);
  }
  return new OpenAccess(client, connected);
}

async function web(connection, operands, options, out, progress, stopped, err = process.stderr) {
  const { host, port } = parseListen(options.listen);
  const address = await bindAddress(host);
  const login = options.login === true || !hostNamesFor(address).loopbackOnly;
  let tls;
  let access;
  if (login) {
    checkLoginRemote(options.remote);
    tls = await tlsIdentity(options, connection.system.getIpcPath());
    access = new LoginSessions({
      system: connection.system, remote: options.remote, idleMs: (options['idle-timeout'] ?? DEFAULT_IDLE_SECONDS) * 1000,
    });
  } else {
    access = await openAccess(connection, options, err);
  }
  let server;
  try {
    server = await startWebServer({ access, host: address, port, writable: options.writable === true, tls });
  } catch (error) {
    await access.close();
    throw new CommandError(`cannot listen on ${host}:${port}: ${error.message}`);
  }
  const reach = server.loopback ? 'loopback only' : 'reachable from other machines';
  const mode = options.writable ? 'writable' : 'read-only (--writable allows writes)';
  if (tls) out.write(`orvane web: certificate ${tls.certFile}${tls.generated ? ' (made now)' : ''}, fingerprint ${tls.fingerprint}\n`);
  out.write(`orvane web: serving ${server.url} (${reach}, ${login ? 'login with broker users, ' : ''}${mode}); Ctrl-C ends\n`);
  try {
    await stopped;
  } finally {
    await server.close();
  }
}

module.exports = { web };
