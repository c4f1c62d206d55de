'use strict';
// orvane-bridge beside its floors, in one run on one nats-server on
// loopback: a cross-site read (client -> broker b -> bridge b -> NATS ->
// bridge a -> broker a -> memory node, and back) against the sum of a bare
// NATS request/reply of the same payload and a local read at site a; and a
// cross-site bulk read of 1,000 nodes against one bare NATS round trip of
// the bulk's payload and the local bulk read.
//
//   node bench/js/80.bridge.js [--results FILE] [--bin DIR]

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { options, printHeading, printLatency, ratioNote, recordResult } = require('./lib/report');
const { measureInTurns } = require('./lib/timing');

const { results, bin, root } = options();
const fixtures = path.join(root, 'test', 'js', 'fixtures');
const { startBroker, connect } = require(path.join(fixtures, 'broker'));
const { startNats } = require(path.join(fixtures, 'nats'));
const { startBridge } = require(path.join(fixtures, 'bridge'));

const SINGLE = { warmUp: 500, samples: 4000, idleMs: 0 };
const BULK = { warmUp: 20, samples: 300, idleMs: 0 };
const NODES = 1000;
// What one reply of each carries: a version word, a code and an int32 value
// (a read); 1,000 entries of code, timestamp, address and value (a bulk).
const READ_REPLY_BYTES = 4 + 4 + 12 + 4;
const BULK_REPLY_BYTES = 12 + NODES * (4 + 8 + 4 + 'mem/many/n000'.length + 12 + 4);

function bareRoundTrip(url, bytes, samples) {
  const [medianUs, p99Us] = execFileSync(path.join(bin, 'orvane-nats-round-trip'), [url, String(bytes), String(samples)],
    { encoding: 'utf8' }).trim().split(' ').map(Number);
  return { samples, medianUs, p99Us };
}

async function main() {
  const nats = await startNats();
  const siteA = await startBroker({ memory: ['mem/**'] });
  const siteB = await startBroker({ memory: [] });
  const a = await connect(siteA.ipcPath);
  const b = await connect(siteB.ipcPath);
  const bridges = [
    await startBridge({ ipcPath: siteA.ipcPath, site: 'a', nats: nats.url }),
    await startBridge({ ipcPath: siteB.ipcPath, site: 'b', nats: nats.url, imports: ['a'] }),
  ];
  try {
    await a.client.create('mem/x', 7, 'int32');
    const local = Array.from({ length: NODES }, (v, i) => `mem/many/n${String(i).padStart(3, '0')}`);
    await a.client.bulkCreate(local, local.map((v, i) => i), local.map(() => 'int32'));
    const remote = local.map((address) => `sites/a/${address}`);

    const [localRead, crossRead] = await measureInTurns(SINGLE, [
      { what: 'local read', roundTrip: async () => (await a.client.read('mem/x')).value === 7 },
      { what: 'cross-site read', roundTrip: async () => (await b.client.read('sites/a/mem/x')).value === 7 },
    ]);
    const bareRead = bareRoundTrip(nats.url, READ_REPLY_BYTES, SINGLE.samples);
    const [localBulk, crossBulk] = await measureInTurns(BULK, [
      { what: 'local bulk', roundTrip: async () => (await a.client.bulkRead(local))[NODES - 1].value === NODES - 1 },
      { what: 'cross-site bulk', roundTrip: async () => (await b.client.bulkRead(remote))[NODES - 1].value === NODES - 1 },
    ]);
    const bareBulk = bareRoundTrip(nats.url, BULK_REPLY_BYTES, BULK.samples);

    printHeading('orvane-bridge: cross-site calls through one nats-server on loopback');
    printLatency('local read at site a', localRead);
    printLatency(`bare NATS request/reply, ${READ_REPLY_BYTES} B`, bareRead);
    const readFloor = localRead.medianUs + bareRead.medianUs;
    printLatency('cross-site read (sites/a/mem/x from b)', crossRead,
      ratioNote(crossRead.medianUs, readFloor, 1.3, 'of local read + bare NATS'));
    printLatency(`local bulk read of ${NODES}`, localBulk);
    printLatency(`bare NATS request/reply, ${BULK_REPLY_BYTES} B`, bareBulk);
    const bulkFloor = localBulk.medianUs + bareBulk.medianUs;
    printLatency(`cross-site bulk read of ${NODES}`, crossBulk,
      ratioNote(crossBulk.medianUs, bulkFloor, 1.5, 'of local bulk + bare NATS'));
    recordResult(results, 'bridge_read_median_us', crossRead.medianUs);
    recordResult(results, 'bridge_bulk_median_us', crossBulk.medianUs);
  } finally {
    for (const bridge of bridges) await bridge.stop();
    await a.system.stop();
    await b.system.stop();
    await siteA.stop();
    await siteB.stop();
    await nats.stop();
  }
}

const { haveBridge } = require(path.join(fixtures, 'bridge'));
const { haveNats } = require(path.join(fixtures, 'nats'));
if (!haveBridge || !haveNats) {
  process.stdout.write('\norvane-bridge: skipped (needs nats-server and a build with libnats)\n');
} else {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
