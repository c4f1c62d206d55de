'use strict';
// client.read to a JavaScript provider in a worker thread of the process
// whose OrvaneSystem runs the embedded broker: client and provider on the
// broker's in-process channel (the default for "ipc://" in this process),
// where the broker's thread calls the provider's node directly, against
// the same read with both on its Unix socket ("ipc://?inProcess=0"), in
// alternating blocks of one run; then a bulkRead of 1000 nodes both ways
// (its entries travel batched on the channel, not as direct calls). The
// read is also measured against a provider on the channel alone, with no
// direct calls (an engine made while ORVANE_BENCH_CHANNEL_ONLY is set, in a
// worker of its own), in the same alternating blocks: what the direct calls
// earn over the channel's frames.
//
//   node bench/js/25.in-process.js [--results FILE]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { reportFloors, printFloorRatio, RELAY } = require('./lib/floors');
const { AFTER_IDLE, collectRoundTrips, inProcess, measureAlternating, measureBlocks, warmUp } = require('./lib/timing');

const BACK_TO_BACK = { warmUp: 2000, samples: 20000, idleMs: 0 };
const BULK = { warmUp: 20, samples: 400, idleMs: 0 };
const BULK_NODES = 1000;

function startProviders(ipcPath, providers) {
  const worker = new Worker(path.join(__dirname, 'providers', 'in-process-provider.js'),
    { workerData: { ipcPath, providers } });
  return new Promise((resolve, reject) => {
    worker.once('error', reject);
    worker.once('message', () => resolve({
      stop: () => new Promise((done) => {
        worker.once('exit', done);
        worker.postMessage('stop');
      }),
    }));
  });
}

// The direct round trip against the channel alone's and the socket's, block by block.
async function compareThree(plan, what, direct, channel, socket) {
  for (const [how, roundTrip] of [['in process', direct], ['on the channel alone', channel], ['over the socket', socket]]) {
    await warmUp(plan.warmUp, `${what} ${how}`, roundTrip);
  }
  const [ours, channelOnly, other] = await measureBlocks(plan.samples, [
    inProcess(`${what} in process`, direct, plan.idleMs),
    inProcess(`${what} on the channel alone`, channel, plan.idleMs),
    inProcess(`${what} over the socket`, socket, plan.idleMs),
  ]);
  return { channel: ours, channelOnly, socket: other };
}

// The channel's round trip against the socket's, block by block.
async function compare(plan, what, channel, socket) {
  const socketBlock = async (count) => {
    const samples = [];
    await collectRoundTrips(count, plan.idleMs, `${what} over the socket`, socket, samples);
    return samples;
  };
  const { ours, other } = await measureAlternating(plan, `${what} in process`, channel, socketBlock);
  return { channel: ours, socket: other };
}

async function main() {
  const { results, bin, root } = options();
  const floors = reportFloors(bin);
  const { OrvaneSystem } = require(root);
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-inproc-'));
  const system = new OrvaneSystem(ipcPath);
  await system.start(true);
  const providers = await startProviders(ipcPath);
  // Read by the engine when it is made, in this process's environment.
  process.env.ORVANE_BENCH_CHANNEL_ONLY = '1';
  let channelOnlyProvider;
  try {
    channelOnlyProvider = await startProviders(ipcPath, [['ipc://', 'channel']]);
  } finally {
    delete process.env.ORVANE_BENCH_CHANNEL_ONLY;
  }
  try {
    const channelClient = await system.createClient('ipc://');
    const socketClient = await system.createClient('ipc://?inProcess=0');
    const readOf = (client, address) => async () => {
      const { value, type } = await client.read(address);
      return type === 'double' && value === 42.5;
    };
    const bulkOf = (client, prefix) => {
      const addresses = Array.from({ length: BULK_NODES }, (_, i) => `${prefix}/bulk/${i}`);
      return async () => {
        const entries = await client.bulkRead(addresses);
        return entries.length === BULK_NODES && entries[BULK_NODES - 1].value === BULK_NODES - 1;
      };
    };

    printHeading('client.read -> embedded broker -> JavaScript provider in a worker thread -> back');
    const busy = await compareThree(BACK_TO_BACK, 'read', readOf(channelClient, 'inproc/value'),
      readOf(channelClient, 'channel/value'), readOf(socketClient, 'socket/value'));
    const idle = await compareThree(AFTER_IDLE, 'read', readOf(channelClient, 'inproc/value'),
      readOf(channelClient, 'channel/value'), readOf(socketClient, 'socket/value'));
    printLatency('over the Unix socket, back-to-back', busy.socket);
    printLatency('in process, node called directly, back-to-back', busy.channel,
      ratioNote(busy.channel.medianUs, busy.socket.medianUs, 0, 'of the socket'));
    printLatency('in process, channel alone, back-to-back', busy.channelOnly,
      ratioNote(busy.channelOnly.medianUs, busy.socket.medianUs, 0, 'of the socket'));
    printLatency('direct calls against the channel alone', busy.channel,
      ratioNote(busy.channel.medianUs, busy.channelOnly.medianUs, 0, 'of the channel alone'));
    printLatency('over the Unix socket, after 10 ms idle', idle.socket);
    printLatency('in process, node called directly, after 10 ms idle', idle.channel,
      ratioNote(idle.channel.medianUs, idle.socket.medianUs, 0, 'of the socket'));
    printLatency('in process, channel alone, after 10 ms idle', idle.channelOnly,
      ratioNote(idle.channelOnly.medianUs, idle.socket.medianUs, 0, 'of the socket'));
    printLatency('direct calls against the channel alone, idle', idle.channel,
      ratioNote(idle.channel.medianUs, idle.channelOnly.medianUs, 0, 'of the channel alone'));
    printFigure('in process, one caller', busy.channel.perSecond, 'requests/s',
      ratioNote(busy.channel.perSecond, busy.socket.perSecond, 0, 'of the socket\'s rate'));
    printFloorRatio(floors, 'in process, back-to-back, p50', busy.channel.medianUs, RELAY);

    printHeading(`bulkRead of ${BULK_NODES} nodes of the same JavaScript provider (a subtree registration)`);
    const bulk = await compare(BULK, 'bulkRead', bulkOf(channelClient, 'inproc'), bulkOf(socketClient, 'socket'));
    printLatency('over the Unix socket', bulk.socket);
    printLatency('in process, batched on the channel', bulk.channel,
      ratioNote(bulk.channel.medianUs, bulk.socket.medianUs, 0, 'of the socket'));

    recordResult(results, 'js.inprocess.read.median_us', busy.channel.medianUs);
    recordResult(results, 'js.inprocess.socket_read.median_us', busy.socket.medianUs);
    recordResult(results, 'js.inprocess.channel_read.median_us', busy.channelOnly.medianUs);
    recordResult(results, 'js.inprocess.bulk1000.median_us', bulk.channel.medianUs);
  } finally {
    await channelOnlyProvider.stop();
    await providers.stop();
    await system.stop();
    fs.rmSync(ipcPath, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
