'use strict';
// The setup of the subscription benchmarks: orvane-broker, an
// orvane-change-provider and an orvane-subscribe-client on NODES nodes under
// one prefix, and this process's started OrvaneSystem with a client whose
// send queue gives up after a second. `run({ client, provider, subscriber,
// broker, ipcPath })` runs against them; all is stopped afterwards, in
// reverse order.

const path = require('node:path');
const { startBroker, makeIpcDir } = require('./processes');
const { startDriven } = require('./driven');

async function withChangeRig({ OrvaneSystem, bin, tag, prefix, nodes }, run) {
  const ipc = makeIpcDir(tag);
  const broker = await startBroker(bin, ipc.dir);
  const provider = startDriven(path.join(bin, 'orvane-change-provider'),
    ['--ipc', ipc.dir, '--prefix', prefix, '--nodes', String(nodes), '--mode', 'reports']);
  const subscriber = startDriven(path.join(bin, 'orvane-subscribe-client'),
    ['--ipc', ipc.dir, '--prefix', prefix, '--nodes', String(nodes)]);
  const system = new OrvaneSystem(ipc.dir);
  try {
    await provider.expect(/^ready/);
    await subscriber.expect(/^ready/);
    await system.start(false);
    const client = await system.createClient('ipc://');
    await client.setTimeout('ZmqHWMSnd', 1000);
    await run({ client, provider, subscriber, broker, ipcPath: ipc.dir });
  } finally {
    await system.stop();
    await subscriber.stop();
    await provider.stop();
    await broker.stop();
    ipc.remove();
  }
}

module.exports = { withChangeRig };
