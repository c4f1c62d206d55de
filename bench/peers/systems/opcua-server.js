'use strict';
// The node-opcua peer's server: a process of its own on loopback,
// anonymous sessions, with its default endpoints: security "None" (as our
// IPC path has no encryption either) and "SignAndEncrypt" (beside ours over
// TLS), its own certificate made at the first start in --pki.
// Serves ns=1;s=bench/value ("Double" 42.5, a value held by the server),
// ns=1;s=js/value (the same from a JavaScript getter, the counterpart of a
// JavaScript provider), ns=1;s=bulk/<n> ("Int32" n) for n < --nodes, the
// same from JavaScript getters as ns=1;s=jsbulk/<n> for n < --js-nodes,
// and ns=1;s=notify/<n> ("Double"), which a client process changes
// (opcua-source.js).
// Usage: node opcua-server.js --port N --pki DIR [--nodes N] [--js-nodes N]
// Prints "ready <port>" once it serves.

const path = require('node:path');
const { OPCUAServer, OPCUACertificateManager, Variant, DataType, StatusCodes } = require('node-opcua');
const { NOTIFY_NODES } = require('../lib/nodes');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

async function main() {
  const port = Number(option('--port'));
  const pki = option('--pki');
  const nodes = Number(option('--nodes', '1000'));
  const jsNodes = Number(option('--js-nodes', '0'));
  const certificates = (name) =>
    new OPCUACertificateManager({ rootFolder: path.join(pki, name), automaticallyAcceptUnknownCertificate: true });
  const server = new OPCUAServer({
    port,
    // Listening on loopback only (without `host`, on every address).
    host: '127.0.0.1',
    hostname: '127.0.0.1',
    serverCertificateManager: certificates('server'),
    userCertificateManager: certificates('user'),
    maxConnectionsPerEndpoint: 64,
    // minSupportedSampleRate 0: a monitored item with samplingInterval 0 on a
    // variable whose minimumSamplingInterval is 0 then gets every change
    // (exception-based), as ours does from a provider that reports its
    // changes; by default node-opcua merges them to one per 50 ms.
    serverCapabilities: {
      maxSessions: 64, minSupportedSampleRate: 0,
      operationLimits: { maxNodesPerRead: 20000, maxNodesPerWrite: 20000 },
    },
  });
  await server.initialize();
  const addressSpace = server.engine.addressSpace;
  const namespace = addressSpace.getOwnNamespace();
  const folder = namespace.addFolder(addressSpace.rootFolder.objects, { browseName: 'bench' });
  let value = 42.5;
  namespace.addVariable({
    componentOf: folder, browseName: 'value', nodeId: 's=bench/value', dataType: 'Double',
    value: new Variant({ dataType: DataType.Double, value: 42.5 }),
  });
  namespace.addVariable({
    componentOf: folder, browseName: 'jsvalue', nodeId: 's=js/value', dataType: 'Double', minimumSamplingInterval: 0,
    value: {
      get: () => new Variant({ dataType: DataType.Double, value }),
      set: (variant) => {
        value = variant.value;
        return StatusCodes.Good;
      },
    },
  });
  for (let i = 0; i < nodes; i += 1) {
    namespace.addVariable({
      componentOf: folder, browseName: `bulk${i}`, nodeId: `s=bulk/${i}`, dataType: 'Int32',
      value: new Variant({ dataType: DataType.Int32, value: i }),
    });
  }
  for (let i = 0; i < jsNodes; i += 1) {
    namespace.addVariable({
      componentOf: folder, browseName: `jsbulk${i}`, nodeId: `s=jsbulk/${i}`, dataType: 'Int32',
      value: { get: () => new Variant({ dataType: DataType.Int32, value: i }) },
    });
  }
  for (let i = 0; i < NOTIFY_NODES; i += 1) {
    namespace.addVariable({
      componentOf: folder, browseName: `notify${i}`, nodeId: `s=notify/${i}`, dataType: 'Double',
      minimumSamplingInterval: 0, value: new Variant({ dataType: DataType.Double, value: 0 }),
    });
  }
  await server.start();
  process.stdout.write(`ready ${port}\n`);
  const stop = () => server.shutdown(0).then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
