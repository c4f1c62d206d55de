'use strict';
// Notifications at scale: 1,000 nodes in one subscription with immediate
// publishing, changed by a native provider in another process at a paced
// rate; the change's CLOCK_MONOTONIC time travels in the value and the
// JavaScript callback compares it with hrtime. The high rate runs beside
// the same subscription at a low rate (batches of one or a few entries)
// and beside a C++ subscriber of the same stream, in the same run.
//   ORVANE_SCALE_RATE      changes per second of the high rate (500000)
//   ORVANE_SCALE_SECONDS   seconds of each paced run (3)

const path = require('node:path');
const { withChangeRig } = require('./lib/change-rig');
const { options, printHeading, printLatency, recordResult, ratioNote } = require('./lib/report');
const { latencySamples } = require('./lib/latency_samples');

const { results, bin, root } = options();
const { OrvaneSystem } = require(root);
const { subscriptionProperties } = require(path.join(root, 'schemas'));

const NODES = 1000;
const HIGH_RATE = Number(process.env.ORVANE_SCALE_RATE || 500000);
const LOW_RATE = 20000;
const SECONDS = Number(process.env.ORVANE_SCALE_SECONDS || 3);
const P99_TARGET_US = 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const names = Array.from({ length: NODES }, (_, i) => `scale/n${i}`);

// The latency of every change delivered to one JavaScript callback at `rate`.
async function jsRun(client, provider, rate, id) {
  const samples = latencySamples(Math.ceil(rate * SECONDS * 1.1) + NODES);
  let armed = false;
  let calls = 0;
  const subscription = await client.createSubscription(
    subscriptionProperties({ id, publishIntervalMs: 0, keepAliveMs: 0, queueSize: 1000 }),
    (result, item) => {
      calls += 1;
      if (armed) samples.add(Number(process.hrtime.bigint() - item.value) / 1000);
    });
  await subscription.subscribeMulti(names);
  await sleep(300);
  armed = true;
  provider.send(`rate ${rate} ${SECONDS}`);
  const [, sent] = (await provider.expect(/^done /)).split(' ');
  await sleep(300);
  armed = false;
  await subscription.unsubscribeAll();
  // The first tenth warms up.
  return { ...samples.summary(0.1), sent: Number(sent), calls };
}

async function cppRun(provider, subscriber, rate) {
  subscriber.send('start');
  await subscriber.expect(/^started/);
  await sleep(300);
  provider.send(`rate ${rate} ${SECONDS}`);
  await provider.expect(/^done /);
  await sleep(300);
  subscriber.send('stop');
  const [, received, , p50, p99] = (await subscriber.expect(/^received /)).split(' ');
  return { samples: Number(received), medianUs: Number(p50), p99Us: Number(p99) };
}

async function main() {
  await withChangeRig({ OrvaneSystem, bin, tag: 'scale', prefix: 'scale/n', nodes: NODES },
    async ({ client, provider, subscriber }) => {
      const low = await jsRun(client, provider, LOW_RATE, 'scale-low');
      const high = await jsRun(client, provider, HIGH_RATE, 'scale-high');
      const cpp = await cppRun(provider, subscriber, HIGH_RATE);
      printHeading(`Notifications: ${NODES} nodes in one subscription, immediate publishing, ${SECONDS} s per run`);
      printLatency(`to a JavaScript callback at ${LOW_RATE} changes/s (baseline)`, low);
      printLatency(`to a JavaScript callback at ${HIGH_RATE} changes/s`, high,
        `p99 ${ratioNote(high.p99Us, P99_TARGET_US, 1, `of ${P99_TARGET_US} us`)}; p99 ${(high.p99Us / low.p99Us).toFixed(2)}x the low rate's`);
      printLatency(`to a C++ NotifyCallback at ${HIGH_RATE} changes/s`, cpp,
        `JavaScript's p99 ${(high.p99Us / cpp.p99Us).toFixed(2)}x this`);
      process.stdout.write(`  delivered at the high rate: ${high.calls} calls for ${high.sent} changes\n`);
      recordResult(results, 'subscription.scale.high.p99Us', high.p99Us.toFixed(1));
      recordResult(results, 'subscription.scale.low.p99Us', low.p99Us.toFixed(1));
    });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
