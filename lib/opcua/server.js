'use strict';
// Starts the OPC UA server over the tree: node-opcua's server with the lazy
// address space under the root, every request that names our nodes held
// until they are made, monitored items on broker subscriptions, and user
// logins through the broker.

const { opcuaStack } = require('./stack');
const { LazyAddressSpace } = require('./address-space');
const { prepareNodes } = require('./request-nodes');
const { filterForUser } = require('./user-view');
const { MonitoredItemBridge } = require('./monitored-items');
const { UserLogins } = require('./user-logins');
const { securityOptions, certificateManager, protectKey } = require('./security');
const { version } = require('../../package.json');

const RECONNECT_POLL_MS = 250;

// Holds each request that names our nodes until they are made, lets the
// reads it starts go through the client of the session's user, and shows a
// user's session only what the broker lets that user browse.
function interceptRequests(server, space, clientForSession) {
  const handle = server.on_request.bind(server);
  server.on_request = (message, channel) => {
    const run = () => {
      const session = server.engine.getSession(message.request.requestHeader?.authenticationToken);
      space.reader = session ? clientForSession(session) : null;
      if (session?.userIdentityToken?.userName) filterForUser(space, message, channel, space.reader);
      try {
        handle(message, channel);
      } finally {
        space.reader = null;
      }
    };
    const made = prepareNodes(space, message.request);
    if (made === null) return run();
    return made.catch(() => {}).then(run);
  };
}

// The client does not say when it is back: a poll of its state sees the
// broker return, and then every monitored item subscribes again.
function watchReconnects(client, onBack) {
  let connected = client.isConnected();
  const timer = setInterval(() => {
    const now = client.isConnected();
    if (now && !connected) onBack();
    connected = now;
  }, RECONNECT_POLL_MS);
  timer.unref();
  return () => clearInterval(timer);
}

/**
 * Starts the facade. `client`: the facade's own broker client;
 * `openClient(remote)`: a new client (for user logins at `loginRemote`).
 */
async function startOpcuaServer({
  client, openClient, root = '', writable = false, host = '127.0.0.1', port = 4840, brokerDirectory, loginRemote = '',
  idleMs,
}) {
  const { OPCUAServer } = opcuaStack();
  const logins = new UserLogins({ openClient, loginRemote });
  const manager = certificateManager(brokerDirectory);
  const anyInterface = host === '0.0.0.0' || host === '::';
  const server = new OPCUAServer({
    port,
    host: anyInterface ? undefined : host,
    hostname: anyInterface ? undefined : host,
    ...securityOptions(host),
    serverCertificateManager: manager,
    userManager: logins.userManager(),
    buildInfo: { productName: 'orvane opcua', softwareVersion: version, manufacturerName: 'Vantix' },
    serverInfo: { applicationName: { text: 'orvane opcua' } },
    maxConnectionsPerEndpoint: 100,
  });
  await server.initialize();
  // An anonymous session acts as the facade's own broker user.
  const clientForSession = (session) => (session?.userIdentityToken?.userName ? logins.clientOf(session) : client);
  const space = new LazyAddressSpace({
    addressSpace: server.engine.addressSpace, client, clientFor: clientForSession, root, writable, idleMs,
  });
  const bridge = new MonitoredItemBridge({ space, client, clientForSession });
  bridge.follow(server);
  logins.follow(server);
  interceptRequests(server, space, clientForSession);
  const unwatch = watchReconnects(client, () => bridge.restartAll());
  await server.start();
  const keyFile = protectKey(manager);
  return {
    endpointUrl: server.getEndpointUrl(),
    certificateFile: server.certificateFile,
    keyFile,
    space,
    async stop() {
      unwatch();
      space.close();
      await server.shutdown(0);
      await logins.closeAll();
    },
  };
}

module.exports = { startOpcuaServer };
