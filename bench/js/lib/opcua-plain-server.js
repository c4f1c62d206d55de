'use strict';
// The baseline of the OPC UA facade's benchmarks: a plain node-opcua
// server holding VARIABLES eager Double variables in memory
// (ns=1;s=plain/vN), the first CHANGING of them set anew every millisecond.
// Prints "ready" once it serves.
//
//   node opcua-plain-server.js <port> <VARIABLES> [CHANGING]

const { OPCUAServer } = require('node-opcua-server');
const { DataType } = require('node-opcua-variant');
const { MessageSecurityMode, SecurityPolicy } = require('node-opcua-secure-channel');

async function main([port, count, changing = '0']) {
  const server = new OPCUAServer({
    port: Number(port), host: '127.0.0.1', hostname: '127.0.0.1', allowAnonymous: true,
    securityModes: [MessageSecurityMode.None], securityPolicies: [SecurityPolicy.None],
  });
  await server.initialize();
  const namespace = server.engine.addressSpace.getOwnNamespace();
  const folder = namespace.addFolder(server.engine.addressSpace.rootFolder.objects, { browseName: 'plain', nodeId: 's=plain' });
  const variables = [];
  for (let i = 0; i < Number(count); ++i) {
    variables.push(namespace.addVariable({
      organizedBy: folder, browseName: `v${i}`, nodeId: `s=plain/v${i}`, dataType: 'Double',
      minimumSamplingInterval: 50, value: { dataType: DataType.Double, value: i },
    }));
  }
  await server.start();
  let tick = 0;
  const changed = variables.slice(0, Number(changing));
  if (changed.length > 0) {
    setInterval(() => {
      tick += 1;
      for (const variable of changed) variable.setValueFromSource({ dataType: DataType.Double, value: tick });
    }, 1);
  }
  process.stdout.write('ready\n');
  process.once('SIGTERM', () => server.shutdown(0).then(() => process.exit(0)));
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exit(2);
});
