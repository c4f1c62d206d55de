'use strict';
// The node-opcua peer's client side for agent.js: one session over
// opc.tcp on loopback, security "None". Its calls are asynchronous, so its
// rate is measured with 32 reads in flight.

const path = require('node:path');
const {
  OPCUAClient, OPCUACertificateManager, AttributeIds, MessageSecurityMode, SecurityPolicy, DataType, StatusCodes,
} = require('node-opcua');
const { BULK_NODES, VALUE } = require('../lib/nodes');
const { rate } = require('../lib/rate');

const valueOf = (nodeId) => ({ nodeId, attributeId: AttributeIds.Value });
const bulk = Array.from({ length: BULK_NODES }, (_, i) => valueOf(`ns=1;s=bulk/${i}`));
const good = (statusCode) => statusCode === StatusCodes.Good;
let written = 0;

async function connect({ port, pki }) {
  const client = OPCUAClient.create({
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    clientCertificateManager: new OPCUACertificateManager({
      rootFolder: path.join(pki, 'client'), automaticallyAcceptUnknownCertificate: true,
    }),
    connectionStrategy: { maxRetry: 100, initialDelay: 20, maxDelay: 100 },
  });
  await client.connect(`opc.tcp://127.0.0.1:${port}`);
  const session = await client.createSession();
  const readDouble = async (nodeId) => {
    const dataValue = await session.read(valueOf(nodeId));
    return good(dataValue.statusCode) && typeof dataValue.value.value === 'number';
  };
  const write = async (nodeId, value) => good(await session.write({
    nodeId, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Double, value } },
  }));
  return {
    async read() {
      const dataValue = await session.read(valueOf('ns=1;s=bench/value'));
      return good(dataValue.statusCode) && dataValue.value.value === VALUE;
    },
    readJs: () => readDouble('ns=1;s=js/value'),
    write: () => write('ns=1;s=bench/value', VALUE),
    writeJs: () => write('ns=1;s=js/value', (written += 1)),
    async bulk() {
      const dataValues = await session.read(bulk);
      return dataValues.length === BULK_NODES &&
        dataValues.every((dataValue, i) => good(dataValue.statusCode) && dataValue.value.value === i);
    },
    rate32(ms) {
      return rate(this.read, 32, ms);
    },
    async close() {
      await session.close();
      await client.disconnect();
    },
  };
}

module.exports = { connect };
