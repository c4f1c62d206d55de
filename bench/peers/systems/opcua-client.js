'use strict';
// The node-opcua peer's client side for agent.js: one session over
// opc.tcp on loopback, security "None", and with `secure` a second one
// with "SignAndEncrypt" (Basic256Sha256, certificates node-opcua generates
// itself, accepted on both sides). Its calls are asynchronous, so its rate
// is measured with 32 reads in flight. Subscriptions: one per notification
// block, on notify/<n>, which the server changes (opcua-server.js).

const path = require('node:path');
const {
  OPCUAClient, OPCUACertificateManager, AttributeIds, MessageSecurityMode, SecurityPolicy, DataType, StatusCodes,
  TimestampsToReturn,
} = require('node-opcua');
const { BULK_NODES, VALUE } = require('../lib/nodes');
const { rate } = require('../lib/rate');
const { Tally, nowNs, within } = require('../lib/notify');

const valueOf = (nodeId) => ({ nodeId, attributeId: AttributeIds.Value });
const bulk = Array.from({ length: BULK_NODES }, (_, i) => valueOf(`ns=1;s=bulk/${i}`));
const jsBulk = Array.from({ length: BULK_NODES }, (_, i) => valueOf(`ns=1;s=jsbulk/${i}`));
const good = (statusCode) => statusCode === StatusCodes.Good;
let written = 0;

const SECURITY = {
  none: { securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None },
  signAndEncrypt: { securityMode: MessageSecurityMode.SignAndEncrypt, securityPolicy: SecurityPolicy.Basic256Sha256 },
};

function newClient(pki, security) {
  return OPCUAClient.create({
    endpointMustExist: false,
    ...SECURITY[security],
    clientCertificateManager: new OPCUACertificateManager({
      rootFolder: path.join(pki, 'client'), automaticallyAcceptUnknownCertificate: true,
    }),
    connectionStrategy: { maxRetry: 100, initialDelay: 20, maxDelay: 100 },
  });
}

async function openSession(port, pki, security) {
  const client = newClient(pki, security);
  await client.connect(`opc.tcp://127.0.0.1:${port}`);
  const session = await client.createSession();
  return { client, session };
}

async function readValue(session) {
  const dataValue = await session.read(valueOf('ns=1;s=bench/value'));
  return good(dataValue.statusCode) && dataValue.value.value === VALUE;
}

async function readNumbered(session, nodes) {
  const dataValues = await session.read(nodes);
  return dataValues.length === BULK_NODES &&
    dataValues.every((dataValue, i) => good(dataValue.statusCode) && dataValue.value.value === i);
}

// A new client: connect, session, first good read, in ms; closed afterwards.
async function newSessionToFirstRead(port, pki, security) {
  const client = newClient(pki, security);
  const start = nowNs();
  await client.connect(`opc.tcp://127.0.0.1:${port}`);
  const session = await client.createSession();
  try {
    if (!(await readValue(session))) throw new Error('wrong answer');
    return (nowNs() - start) / 1e6;
  } finally {
    await session.close();
    await client.disconnect();
  }
}

async function connect({ port, pki, secure }) {
  const { client, session } = await openSession(port, pki, 'none');
  const secured = secure ? await openSession(port, pki, 'signAndEncrypt') : undefined;
  const readDouble = async (nodeId) => {
    const dataValue = await session.read(valueOf(nodeId));
    return good(dataValue.statusCode) && typeof dataValue.value.value === 'number';
  };
  const write = async (nodeId, value) => good(await session.write({
    nodeId, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Double, value } },
  }));
  let open;
  return {
    read: () => readValue(session),
    readSecure: () => readValue(secured.session),
    readJs: () => readDouble('ns=1;s=js/value'),
    write: () => write('ns=1;s=bench/value', VALUE),
    writeJs: () => write('ns=1;s=js/value', (written += 1)),
    bulk: () => readNumbered(session, bulk),
    bulkJs: () => readNumbered(session, jsBulk),
    rate32(ms) {
      return rate(this.read, 32, ms);
    },
    newSession: () => newSessionToFirstRead(port, pki, 'none'),
    newSecureSession: () => newSessionToFirstRead(port, pki, 'signAndEncrypt'),
    // A subscription publishing every `intervalMs` with one monitored item
    // per node, sampled on each change (samplingInterval 0 on variables whose
    // minimumSamplingInterval is 0); resolves once every first value came.
    async notifyBegin({ intervalMs, nodes, queueSize }) {
      const tally = new Tally();
      const subscription = await session.createSubscription2({
        requestedPublishingInterval: intervalMs, requestedLifetimeCount: 6000, requestedMaxKeepAliveCount: 200,
        maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
      });
      if (subscription.publishingInterval !== intervalMs) {
        throw new Error(`publishing interval ${subscription.publishingInterval} ms, not ${intervalMs}`);
      }
      let initial = 0;
      let initialDone;
      const allInitial = new Promise((resolve) => { initialDone = resolve; });
      const group = await subscription.monitorItems(
        Array.from({ length: nodes }, (_, i) => valueOf(`ns=1;s=notify/${i}`)),
        { samplingInterval: 0, queueSize, discardOldest: true }, TimestampsToReturn.Neither);
      group.on('changed', (item, dataValue) => {
        if (!good(dataValue.statusCode)) return;
        if (initial < nodes) {
          initial += 1;
          if (initial === nodes) initialDone();
        } else {
          tally.record(dataValue.value.value);
        }
      });
      await within(allInitial, 10000, 'the first values of the subscribed nodes');
      open = { subscription, tally };
      return true;
    },
    async notifyEnd(args) {
      const figures = await open.tally.end(args);
      await open.subscription.terminate();
      open = undefined;
      return figures;
    },
    async close() {
      if (secured) {
        await secured.session.close();
        await secured.client.disconnect();
      }
      await session.close();
      await client.disconnect();
    },
  };
}

module.exports = { connect, openSession };
