'use strict';
// Subscriptions: notifications per second from a native provider that
// changes 100 nodes as fast as it can, delivered to one JavaScript callback
// against a C++ subscriber of the same stream (in alternating blocks); the
// end-to-end latency at a paced rate (the provider's CLOCK_MONOTONIC time
// travels in the value and the callback compares it with hrtime); and the
// broker's CPU and resident size with 10,000 subscribed nodes sampled every
// 100 ms, against the same broker and provider with no subscription.

const fs = require('node:fs');
const path = require('node:path');
const { startDriven } = require('./lib/driven');
const { withChangeRig } = require('./lib/change-rig');
const { latencySamples } = require('./lib/latency_samples');
const { options, printHeading, printLatency, printFigure, recordResult } = require('./lib/report');
const { reportFloors } = require('./lib/floors');

const { results, bin, root } = options();
reportFloors(bin);
const { OrvaneSystem } = require(root);
const { subscriptionProperties } = require(path.join(root, 'schemas'));

const NODES = 100;
const FLOOD_SECONDS = 2;
const BLOCKS = 3;
const RATE = 100000;
const RATE_SECONDS = 3;
const MANY = 10000;
const CPU_WINDOW_MS = 5000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const addresses = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

// CPU seconds (user + system) and resident bytes of a process, from /proc.
function usage(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);
  const rss = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
  return { cpuSeconds: ticks / 100, rss };
}

async function cpuOver(pid, ms) {
  const before = usage(pid);
  await sleep(ms);
  const after = usage(pid);
  return { percent: (100 * (after.cpuSeconds - before.cpuSeconds)) / (ms / 1000), rss: after.rss };
}

// One JavaScript subscription to `names` with `rules`; `onValue(value)` per data change.
async function jsSubscription(client, id, names, rules, onValue) {
  const subscription = await client.createSubscription(subscriptionProperties({ id, ...rules }),
    (result, item) => onValue(item.value));
  await subscription.subscribeMulti(names);
  return subscription;
}

async function throughput(client, provider, cppSubscriber) {
  const names = addresses('change/n', NODES);
  const rules = { publishIntervalMs: 0, keepAliveMs: 0, queueSize: 1000 };
  const js = [];
  const cpp = [];
  for (let block = 0; block < BLOCKS; ++block) {
    // JavaScript: every callback call after the first values is one change.
    let calls = 0;
    let first = 0n;
    let last = 0n;
    const subscription = await jsSubscription(client, `flood-${block}`, names, rules, () => {
      calls += 1;
      last = process.hrtime.bigint();
      if (calls === NODES + 1) first = last;
    });
    await sleep(200);
    provider.send(`flood ${FLOOD_SECONDS}`);
    const [, sent] = (await provider.expect(/^done /)).split(' ');
    await sleep(300);
    await subscription.unsubscribeAll();
    js.push({ delivered: calls - NODES - 1, seconds: Number(last - first) / 1e9, sent: Number(sent) });
    // C++ over the same broker and provider.
    cppSubscriber.send('start');
    await cppSubscriber.expect(/^started/);
    await sleep(200);
    provider.send(`flood ${FLOOD_SECONDS}`);
    const [, cppSent] = (await provider.expect(/^done /)).split(' ');
    await sleep(300);
    cppSubscriber.send('stop');
    const [, received, seconds] = (await cppSubscriber.expect(/^received /)).split(' ');
    cpp.push({ delivered: Number(received) - NODES, seconds: Number(seconds), sent: Number(cppSent) });
  }
  const rate = (runs) => {
    const delivered = runs.reduce((s, r) => s + r.delivered, 0);
    const seconds = runs.reduce((s, r) => s + r.seconds, 0);
    const sent = runs.reduce((s, r) => s + r.sent, 0);
    return { perSecond: delivered / seconds, delivered, sent };
  };
  return { js: rate(js), cpp: rate(cpp) };
}

async function latency(client, provider, cppSubscriber) {
  const names = addresses('change/n', NODES);
  const samples = latencySamples(Math.ceil(RATE * RATE_SECONDS * 1.1) + NODES);
  let armed = false;
  const subscription = await jsSubscription(client, 'paced', names, { publishIntervalMs: 0, keepAliveMs: 0,
    queueSize: 1000 }, (value) => {
    if (armed) samples.add(Number(process.hrtime.bigint() - value) / 1000);
  });
  await sleep(200);
  armed = true;
  provider.send(`rate ${RATE} ${RATE_SECONDS}`);
  await provider.expect(/^done /);
  await sleep(300);
  await subscription.unsubscribeAll();
  const js = samples.summary(0.1);  // the first tenth warms up
  // The same stream to the C++ subscriber: the middleware's share of the figures.
  cppSubscriber.send('start');
  await cppSubscriber.expect(/^started/);
  await sleep(200);
  provider.send(`rate ${RATE} ${RATE_SECONDS}`);
  await provider.expect(/^done /);
  await sleep(300);
  cppSubscriber.send('stop');
  const [, received, , p50, p99] = (await cppSubscriber.expect(/^received /)).split(' ');
  const cpp = { samples: Number(received), medianUs: Number(p50), p99Us: Number(p99) };
  return { js, cpp };
}

async function manyNodes(client, broker, ipcPath) {
  const provider = startDriven(path.join(bin, 'orvane-change-provider'),
    ['--ipc', ipcPath, '--prefix', 'many/n', '--nodes', String(MANY), '--mode', 'sampled']);
  await provider.expect(/^ready/);
  try {
    await sleep(500);
    const idle = await cpuOver(broker.child.pid, CPU_WINDOW_MS);
    let firstValues = 0;
    let allFirst;
    const done = new Promise((resolve) => { allFirst = resolve; });
    const started = process.hrtime.bigint();
    const subscription = await jsSubscription(client, 'many', addresses('many/n', MANY),
      { publishIntervalMs: 100, samplingIntervalMs: 100 }, () => {
        if (++firstValues === MANY) allFirst(process.hrtime.bigint());
      });
    const subscribed = process.hrtime.bigint();
    const delivered = await done;
    await sleep(500);
    const busy = await cpuOver(broker.child.pid, CPU_WINDOW_MS);
    await subscription.unsubscribeAll();
    return {
      subscribeMs: Number(subscribed - started) / 1e6,
      firstValuesMs: Number(delivered - started) / 1e6,
      idle,
      busy,
    };
  } finally {
    await provider.stop();
  }
}

async function main() {
  await withChangeRig({ OrvaneSystem, bin, tag: 'subs', prefix: 'change/n', nodes: NODES },
    async ({ client, provider, subscriber: cppSubscriber, broker, ipcPath }) => {
      const flood = await throughput(client, provider, cppSubscriber);
      printHeading(`Subscriptions: a native provider changing ${NODES} nodes as fast as it can (${BLOCKS} blocks of ${FLOOD_SECONDS} s each)`);
      const lossNote = (r) => `${r.delivered} of ${r.sent} changes delivered, the rest replaced in the queues`;
      printFigure('to one JavaScript callback', flood.js.perSecond, 'notif/s',
        `${lossNote(flood.js)}; target 450000`, 0);
      printFigure('to a C++ NotifyCallback (baseline)', flood.cpp.perSecond, 'notif/s', lossNote(flood.cpp), 0);
      recordResult(results, 'subscription.js.notificationsPerSecond', flood.js.perSecond.toFixed(0));
      recordResult(results, 'subscription.cpp.notificationsPerSecond', flood.cpp.perSecond.toFixed(0));

      const paced = await latency(client, provider, cppSubscriber);
      printHeading(`Subscriptions: end-to-end latency at ${RATE} changes/s over ${NODES} nodes, immediate publishing`);
      printLatency('provider to a JavaScript callback', paced.js, 'target p99 < 1000 us');
      printLatency('provider to a C++ NotifyCallback (baseline)', paced.cpp);
      recordResult(results, 'subscription.latency.p50Us', paced.js.medianUs.toFixed(1));
      recordResult(results, 'subscription.latency.p99Us', paced.js.p99Us.toFixed(1));
      recordResult(results, 'subscription.cpp.latency.p99Us', paced.cpp.p99Us.toFixed(1));

      const many = await manyNodes(client, broker, ipcPath);
      printHeading(`Subscriptions: ${MANY} nodes sampled every 100 ms (a native provider, fixed values)`);
      printFigure('subscribeMulti of all nodes', many.subscribeMs, 'ms', '', 1);
      printFigure('until every first value reached JavaScript', many.firstValuesMs, 'ms', '', 1);
      printFigure('broker CPU, subscribed', many.busy.percent, '% of a core', `idle with the same nodes: ${many.idle.percent.toFixed(1)} %`);
      printFigure('broker resident size, subscribed', many.busy.rss / 2 ** 20, 'MiB',
        `idle with the same nodes: ${(many.idle.rss / 2 ** 20).toFixed(1)} MiB`);
      recordResult(results, 'subscription.many.subscribeMs', many.subscribeMs.toFixed(1));
      recordResult(results, 'subscription.many.brokerCpuPercent', many.busy.percent.toFixed(1));
      recordResult(results, 'subscription.many.brokerRssMiB', (many.busy.rss / 2 ** 20).toFixed(1));
    });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
