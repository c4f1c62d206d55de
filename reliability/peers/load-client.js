'use strict';
// A client process of the load run:
//   node load-client.js <ipcPath> <seconds> <providers> <index>
// For <seconds> it reads random nodes of the counter providers (rel/p<k>/n<i>,
// whose value must be i) and, every 100 ms, writes its own memory node
// mem/c<index>, to which it is subscribed. At the end it prints one JSON line:
// reads, errors, wrong values, latency percentiles (µs), writes and the
// notifications that carried its own writes.

const { OrvaneSystem } = require('../..');
const { subscriptionProperties } = require('../../schemas');

const YIELD_EVERY = 20; // reads between turns of the event loop, for notifications and timers

async function main([ipcPath, secondsText, providersText, index]) {
  const seconds = Number(secondsText);
  const providers = Number(providersText);
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://?requestTimeout=5000');
  const own = `mem/c${index}`;
  await client.create(own, 0, 'int32');
  let lastNotified = -1;
  let outOfOrder = 0;
  let notifications = 0;
  const subscription = await client.createSubscription(
    subscriptionProperties({ id: `load-${index}`, publishIntervalMs: 20, samplingIntervalMs: 50 }),
    (result, item) => {
      if (!result.isGood || typeof item.value !== 'number') return;
      notifications += 1;
      if (item.value < lastNotified) outOfOrder += 1;
      lastNotified = item.value;
    });
  await subscription.subscribe(own);
  process.stdout.write('ready\n');

  const latencies = [];
  let reads = 0;
  let errors = 0;
  let wrong = 0;
  let written = 0;
  let nextWrite = Date.now();
  const end = Date.now() + seconds * 1000;
  const errorNames = {};
  while (Date.now() < end) {
    for (let i = 0; i < YIELD_EVERY; i += 1) {
      const node = Math.floor(Math.random() * 1000);
      const address = `rel/p${Math.floor(Math.random() * providers)}/n${node}`;
      const start = process.hrtime.bigint();
      try {
        const { value } = await client.read(address);
        latencies.push(Number(process.hrtime.bigint() - start) / 1000);
        if (value !== node) wrong += 1;
      } catch (error) {
        errors += 1;
        errorNames[error.message] = (errorNames[error.message] || 0) + 1;
      }
      reads += 1;
    }
    if (Date.now() >= nextWrite) {
      written += 1;
      await client.write(own, written, 'int32').catch(() => { errors += 1; });
      nextWrite += 100;
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
  // The last write's notification has a publish interval to arrive.
  const settle = Date.now() + 2000;
  while (lastNotified < written && Date.now() < settle) await new Promise((resolve) => setTimeout(resolve, 10));
  await subscription.unsubscribeAll();
  latencies.sort((a, b) => a - b);
  const at = (p) => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))];
  process.stdout.write(`${JSON.stringify({
    reads, errors, errorNames, wrong, p50: at(0.5), p99: at(0.99), max: latencies[latencies.length - 1],
    written, notifications, lastNotified, outOfOrder,
  })}\n`);
  await system.stop();
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
