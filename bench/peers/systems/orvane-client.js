'use strict';
// Our client side for agent.js. Every call of Client is synchronous on the
// calling thread: more than one request at a time needs more threads, so
// its rates are measured with one caller and with 4 and 8 worker-thread
// clients; the non-blocking client's with 32 and 64 reads in flight.
// With `remote` (a tcp:// string), a second client reads the same broker
// over TLS. Subscriptions: one per notification block, on
// memory/notify/<n>, which another client's writes change (orvane-source.js).

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { OrvaneSystem } = require('../../..');
const { createClient } = require('../../../async');
const { subscriptionProperties } = require('../../../schemas');
const { BULK_NODES, VALUE } = require('../lib/nodes');
const { rate } = require('../lib/rate');
const { Tally, nowNs, within } = require('../lib/notify');

const memoryBulk = Array.from({ length: BULK_NODES }, (_, i) => `memory/bulk/${i}`);
const jsBulk = Array.from({ length: BULK_NODES }, (_, i) => `x/${i}`);
let written = 0;

// A plain loop: V8 runs every() on a frozen array, which ours is and the
// peers' are not, through a slow generic path that would weigh on our side.
function allNumbered(entries) {
  if (entries.length !== BULK_NODES) return false;
  for (let i = 0; i < BULK_NODES; i += 1) {
    if (!entries[i].result.isGood || entries[i].value !== i) return false;
  }
  return true;
}

// `count` worker-thread clients reading memory/value for `ms` each, started
// together once all are connected; resolves with their summed rate.
async function workerRate(ipcPath, count, ms) {
  const gate = new Int32Array(new SharedArrayBuffer(8));
  const workers = Array.from({ length: count }, () =>
    new Worker(path.join(__dirname, 'orvane-rate-worker.js'), { workerData: { ipcPath, ms, gate, count } }));
  const rates = workers.map((worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => code !== 0 && reject(new Error(`rate worker exited with ${code}`)));
  }));
  const all = await Promise.all(rates);
  await Promise.all(workers.map((worker) => worker.terminate()));
  return all.reduce((sum, perSecond) => sum + perSecond, 0);
}

// A client of a system of its own, created, read once and stopped:
// resolves with the ms from createClient to the first good read.
async function newClientToFirstRead(ipcPath, remote) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  try {
    const start = nowNs();
    const client = await system.createClient(remote);
    const { value } = await client.read('memory/value');
    if (value !== VALUE) throw new Error('wrong answer');
    return (nowNs() - start) / 1e6;
  } finally {
    await system.stop();
  }
}

async function connect({ ipcPath, remote }) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  const tlsClient = remote ? await system.createClient(remote) : undefined;
  const asyncClient = await createClient(system, 'ipc://', { maxInFlight: 64 });
  const asyncRead = async () => (await asyncClient.read('memory/value')).value === VALUE;
  let subscriptions = 0;
  let open;
  return {
    async read() {
      const { value } = await client.read('memory/value');
      return value === VALUE;
    },
    async readTls() {
      const { value } = await tlsClient.read('memory/value');
      return value === VALUE;
    },
    newIpcClient: () => newClientToFirstRead(ipcPath, 'ipc://'),
    newTlsClient: () => newClientToFirstRead(ipcPath, remote),
    // Subscribes to the first `nodes` notify nodes, publishing every
    // `intervalMs` (0: as soon as the broker is free), and resolves once
    // every node's first value has come.
    async notifyBegin({ intervalMs, nodes, queueSize }) {
      const tally = new Tally();
      let initial = 0;
      let initialDone;
      const allInitial = new Promise((resolve) => { initialDone = resolve; });
      subscriptions += 1;
      const subscription = await client.createSubscription(
        subscriptionProperties({ id: `notify-${subscriptions}`, publishIntervalMs: intervalMs, queueSize }),
        (result, item) => {
          if (item.type !== 'double' || !result.isGood) return;
          if (initial < nodes) {
            initial += 1;
            if (initial === nodes) initialDone();
          } else {
            tally.record(item.value);
          }
        });
      const subscribed = await subscription.subscribeMulti(
        Array.from({ length: nodes }, (_, i) => `memory/notify/${i}`));
      if (!subscribed.isGood) throw new Error(`subscribeMulti: ${subscribed.text}`);
      await within(allInitial, 10000, 'the first values of the subscribed nodes');
      open = { subscription, tally };
      return true;
    },
    async notifyEnd(args) {
      const { subscription, tally } = open;
      const figures = await tally.end(args);
      await subscription.unsubscribeAll();
      open = undefined;
      return figures;
    },
    async readJs() {
      const { value, type } = await client.read('js/value');
      return type === 'double' && typeof value === 'number';
    },
    async write() {
      written += 1;
      return (await client.write('memory/value', VALUE, 'double')).isGood;
    },
    async writeJs() {
      written += 1;
      return (await client.write('js/value', written, 'double')).isGood;
    },
    async bulk() {
      return allNumbered(await client.bulkRead(memoryBulk));
    },
    async bulkJs() {
      return allNumbered(await client.bulkRead(jsBulk));
    },
    rate1(ms) {
      return rate(this.read, 1, ms);
    },
    rateAsync32(ms) {
      return rate(asyncRead, 32, ms);
    },
    rateAsync64(ms) {
      return rate(asyncRead, 64, ms);
    },
    rate4(ms) {
      return workerRate(ipcPath, 4, ms);
    },
    rate8(ms) {
      return workerRate(ipcPath, 8, ms);
    },
    async close() {
      await asyncClient.close();
      await system.stop();
    },
  };
}

module.exports = { connect, allNumbered };
