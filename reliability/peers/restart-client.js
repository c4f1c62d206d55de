'use strict';
// A client process of the restart run:
//   node restart-client.js <ipcPath> <index>
// Reads rel/p0/n<index> back to back and is subscribed to rel/p0/tick. It
// prints a JSON line each time reads work again after failing ("read") and
// each time notifications come again after a bad one ("notify"), with the
// time, and on SIGTERM a summary: reads, wrong values, the longest call
// (a call longer than its timeout would be a lost request) and bad answers.

const { OrvaneSystem } = require('../..');
const { subscriptionProperties } = require('../../schemas');

const REQUEST_TIMEOUT_MS = 1000;

async function main([ipcPath, index]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient(`ipc://?requestTimeout=${REQUEST_TIMEOUT_MS}`);
  const say = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);
  let readsDown = false;
  let notifyDown = false;
  let notifications = 0;
  const subscription = await client.createSubscription(
    subscriptionProperties({ id: `restart-${index}`, publishIntervalMs: 10, samplingIntervalMs: 20 }),
    (result) => {
      if (!result.isGood) {
        notifyDown = true;
        return;
      }
      notifications += 1;
      if (notifyDown) say({ event: 'notify', at: Date.now() });
      notifyDown = false;
    });
  await subscription.subscribe('rel/p0/tick');
  const expected = Number(index);
  let reads = 0;
  let wrong = 0;
  let failures = 0;
  let longestMs = 0;
  let stopping = false;
  process.once('SIGTERM', () => { stopping = true; });
  process.stdout.write('ready\n');
  while (!stopping) {
    const start = Date.now();
    try {
      const { value } = await client.read(`rel/p0/n${index}`);
      reads += 1;
      if (value !== expected) wrong += 1;
      if (readsDown) say({ event: 'read', at: Date.now() });
      readsDown = false;
    } catch {
      failures += 1;
      readsDown = true;
      // Noticed when a read fails, so that a broker that came back quickly
      // between two reads still counts as an outage of the subscription.
      notifyDown = true;
    }
    longestMs = Math.max(longestMs, Date.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  say({ event: 'summary', reads, wrong, failures, longestMs, notifications, timeoutMs: REQUEST_TIMEOUT_MS });
  await system.stop();
  process.exit(0);
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
