'use strict';
// The OPC UA facade (`orvane opcua`) beside a plain node-opcua server, in
// one run, each server in a process of its own and one node-opcua client
// in this one:
// - memory: the facade over a tree of 100,000 nodes, after a client has
//   browsed 1,000 of them, against the plain server holding 10,000 eager
//   variables;
// - an OPC UA read through the facade (to the broker's memory provider)
//   against the read of an in-memory variable of the plain server, in
//   alternating blocks (target: at most 1.5×);
// - notifications per second of 100 items sampled every 50 ms, their
//   values changed every millisecond, through the facade against the plain
//   server (target: at least as many).
//
//   node bench/js/80.opcua.js [--reads N] [--results FILE] [--bin DIR]

const net = require('node:net');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
const { startProcess, startJsProvider, makeIpcDir } = require('./lib/processes');
const { options, summarize, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');

const ITEMS = 100;
const BLOCKS = 6;
const NOTIFY_WINDOW_MS = 3000;

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const probe = ['--expose-gc', '-r', path.join(__dirname, 'lib', 'memory-probe.js')];

// {rssMb, heapMb} of a process started with the probe, after a collection.
async function memoryOf(server) {
  const seen = server.lines.length;
  server.child.kill('SIGUSR2');
  for (const until = Date.now() + 5000; Date.now() < until; await sleep(20)) {
    const line = server.lines.slice(seen).find((l) => l.startsWith('memory '));
    if (line) {
      const [, rss, heap] = line.split(' ').map(Number);
      return { rssMb: rss, heapMb: heap };
    }
  }
  throw new Error('no memory figure from the server');
}

async function openSession(opcua, url) {
  const client = opcua.OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 0 } });
  await client.connect(url);
  const session = await client.createSession();
  return { session, close: async () => { await session.close(); await client.disconnect(); } };
}

async function startFacade(root, bin, ipc, args) {
  const port = await freePort();
  const facade = await startProcess(process.execPath,
    [...probe, path.join(root, 'bin', 'orvane.js'), '--ipc', ipc, 'opcua', '--port', String(port), ...args], /serving opc\.tcp/);
  return { ...facade, url: `opc.tcp://127.0.0.1:${port}` };
}

async function startPlain(variables, changing) {
  const port = await freePort();
  const plain = await startProcess(process.execPath,
    [...probe, path.join(__dirname, 'lib', 'opcua-plain-server.js'), String(port), String(variables), String(changing)],
    /^ready/);
  return { ...plain, url: `opc.tcp://127.0.0.1:${port}` };
}

async function timedReads(session, nodeId, count, AttributeIds) {
  const samples = [];
  for (let i = 0; i < count; ++i) {
    const start = process.hrtime.bigint();
    const dataValue = await session.read({ nodeId, attributeId: AttributeIds.Value });
    samples.push(Number(process.hrtime.bigint() - start) / 1000);
    if (!dataValue.statusCode.isGood()) throw new Error(`read ${nodeId}: ${dataValue.statusCode}`);
  }
  return samples;
}

async function countNotifications(opcua, session, nodeIds, windowMs) {
  const subscription = opcua.ClientSubscription.create(session, {
    requestedPublishingInterval: 50, requestedMaxKeepAliveCount: 20, requestedLifetimeCount: 6000, publishingEnabled: true,
  });
  let count = 0;
  const items = nodeIds.map((nodeId) => {
    const item = opcua.ClientMonitoredItem.create(subscription, { nodeId, attributeId: opcua.AttributeIds.Value },
      { samplingInterval: 50, queueSize: 10, discardOldest: true }, opcua.TimestampsToReturn.Both);
    item.on('changed', () => { count += 1; });
    return item;
  });
  await sleep(1000);
  const start = count;
  await sleep(windowMs);
  const perSecond = (count - start) / (windowMs / 1000);
  await Promise.all(items.map((item) => item.terminate()));
  await subscription.terminate();
  return perSecond;
}

async function main() {
  const { results, bin, root } = options();
  const reads = Number(argument('--reads', '400'));
  const opcua = require('node-opcua-client');
  const ipc = makeIpcDir('opcua');
  const stops = [];
  try {
    const broker = await startProcess(path.join(bin, 'orvane-broker'), ['--ipc', ipc.dir, '--memory', 'memory/**'],
      /^orvane-broker listening/);
    stops.push(broker.stop);
    const tree = await startJsProvider('opcua-tree.js', [ipc.dir, '100', '1000']);
    stops.push(tree.stop);
    const writer = await startProcess(process.execPath, [path.join(__dirname, 'lib', 'opcua-writer.js'), ipc.dir, String(ITEMS)],
      /^ready/);
    stops.push(writer.stop);

    // ---- memory ----
    const facade = await startFacade(root, bin, ipc.dir, []);
    stops.push(facade.stop);
    const plain = await startPlain(10000, 0);
    stops.push(plain.stop);
    const facadeSession = await openSession(opcua, facade.url);
    stops.push(facadeSession.close);
    const started = await memoryOf(facade);
    const browsed = await facadeSession.session.browse({ nodeId: 'ns=1;s=tree/f0', requestedMaxReferencesPerNode: 2000 });
    const visited = browsed.references.filter((reference) => reference.nodeId.namespace === 1).length;
    if (visited !== 1000) throw new Error(`browse gave ${visited} of 1000 nodes`);
    const after = await memoryOf(facade);
    const eager = await memoryOf(plain);
    const both = (m) => `heap ${m.heapMb.toFixed(1)} MB`;
    printHeading('OPC UA facade: memory of each server process after a collection (resident set)');
    printFigure('facade over 100,000 nodes, started', started.rssMb, 'MB', both(started));
    printFigure('facade after browsing 1,000 of them', after.rssMb, 'MB',
      `${both(after)}, +${(after.heapMb - started.heapMb).toFixed(1)} MB heap for the visited nodes`);
    printFigure('plain node-opcua, 10,000 eager variables', eager.rssMb, 'MB',
      `${both(eager)}; the facade is ${ratioNote(after.rssMb, eager.rssMb, 0, 'of it')}`);
    recordResult(results, 'opcua_facade_rss_mb', after.rssMb.toFixed(1));
    recordResult(results, 'opcua_plain_rss_mb', eager.rssMb.toFixed(1));

    // ---- reads, in alternating blocks ----
    const plainSession = await openSession(opcua, plain.url);
    stops.push(plainSession.close);
    await timedReads(facadeSession.session, 'ns=1;s=memory/opcua/n0', 50, opcua.AttributeIds);
    await timedReads(plainSession.session, 'ns=1;s=plain/v0', 50, opcua.AttributeIds);
    const facadeReads = [];
    const plainReads = [];
    for (let block = 0; block < BLOCKS; ++block) {
      facadeReads.push(...await timedReads(facadeSession.session, 'ns=1;s=memory/opcua/n0', reads / BLOCKS, opcua.AttributeIds));
      plainReads.push(...await timedReads(plainSession.session, 'ns=1;s=plain/v0', reads / BLOCKS, opcua.AttributeIds));
    }
    const facadeRead = summarize(facadeReads);
    const plainRead = summarize(plainReads);
    printHeading('OPC UA facade: one read at a time from a node-opcua client');
    printLatency('plain node-opcua, in-memory variable', plainRead);
    printLatency('facade, a node of the memory provider', facadeRead,
      ratioNote(facadeRead.medianUs, plainRead.medianUs, 1.5, 'of plain node-opcua'));
    recordResult(results, 'opcua_facade_read_us', facadeRead.medianUs.toFixed(1));
    recordResult(results, 'opcua_plain_read_us', plainRead.medianUs.toFixed(1));
    await plain.stop();

    // ---- notifications ----
    const changing = await startPlain(ITEMS, ITEMS);
    stops.push(changing.stop);
    const changingSession = await openSession(opcua, changing.url);
    stops.push(changingSession.close);
    const ids = (prefix) => Array.from({ length: ITEMS }, (unused, i) => `ns=1;s=${prefix}${i}`);
    let facadeRate = 0;
    let plainRate = 0;
    for (let block = 0; block < 2; ++block) {
      facadeRate += await countNotifications(opcua, facadeSession.session, ids('memory/opcua/n'), NOTIFY_WINDOW_MS) / 2;
      plainRate += await countNotifications(opcua, changingSession.session, ids('plain/v'), NOTIFY_WINDOW_MS) / 2;
    }
    printHeading(`OPC UA facade: notifications of ${ITEMS} items sampled every 50 ms, values changed every ms`);
    printFigure('plain node-opcua', plainRate, '/s', '', 0);
    printFigure('facade', facadeRate, '/s', `${(facadeRate / plainRate).toFixed(2)}x plain; plain is `
      + ratioNote(plainRate, facadeRate, 1, 'of the facade'), 0);
    recordResult(results, 'opcua_facade_notifications_per_s', facadeRate.toFixed(0));
    recordResult(results, 'opcua_plain_notifications_per_s', plainRate.toFixed(0));
  } finally {
    for (const stop of stops.reverse()) await stop().catch(() => {});
    ipc.remove();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
