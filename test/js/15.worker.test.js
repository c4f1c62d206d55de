'use strict';
// Worker threads: every environment that loads the module gets classes and
// systems of its own, and a worker that ends with a started system (by
// terminate() or process.exit()), or is terminated in the middle of bulk
// calls, subscriptions or provider work, neither crashes nor hangs the
// process.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const fs = require('node:fs');
const path = require('node:path');

// The native module itself: the package's index.js adds exports of its own beside the classes.
const modulePath = path.join(process.env.ORVANE_BUILD_DIR || path.resolve(__dirname, '../../build'), 'lib',
  'vantix-orvane-native.node');
const { OrvaneSystem } = require(modulePath);
const { ipcDirs } = require('./fixtures/ipc-dirs');
const { startBroker } = require('./fixtures/broker');

const ipcDir = ipcDirs('15');

// Runs `body` (the source of an async function of (native, data, port)) in a
// worker; resolves with the messages it posted and its exit code.
function runWorker(body, data, { onMessage } = {}) {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const native = require(workerData.modulePath);
    (${body})(native, workerData.data, parentPort).catch((error) => {
      parentPort.postMessage({ error: String(error && error.stack || error) });
      process.exit(99);
    });`;
  const worker = new Worker(source, { eval: true, workerData: { modulePath, data } });
  const messages = [];
  const exited = new Promise((resolve, reject) => {
    worker.on('message', (message) => {
      messages.push(message);
      if (onMessage) onMessage(message, worker);
    });
    worker.on('error', reject);
    worker.on('exit', (code) => resolve({ code, messages }));
  });
  return { worker, exited };
}

function assertNoWorkerError(messages) {
  for (const message of messages) assert.equal(message && message.error, undefined, message && message.error);
}

test('workers and the main thread run systems side by side', { timeout: 60000 }, async () => {
  const body = async (native, { dir, rounds }, port) => {
    const system = new native.OrvaneSystem(dir);
    for (let round = 0; round < rounds; round++) {
      const started = await system.start(true);
      const client = await system.createClient('ipc://');
      const connected = typeof client.isConnected();
      const stopped = await system.stop();
      port.postMessage({ started: started.text, connected, stopped: stopped.text, isStarted: system.isStarted() });
    }
    port.postMessage({ names: Object.keys(native) });
  };
  const rounds = 3;
  const workers = [0, 1, 2].map(() => runWorker(body, { dir: ipcDir(), rounds }));

  // Meanwhile the main thread uses a system of its own.
  const system = new OrvaneSystem(ipcDir());
  for (let round = 0; round < rounds; round++) {
    assert.equal((await system.start(true)).text, 'OV_OK');
    const client = await system.createClient('ipc://');
    assert.equal(typeof client.isConnected(), 'boolean');
    assert.equal((await system.stop()).text, 'OV_OK');
  }

  for (const { exited } of workers) {
    const { code, messages } = await exited;
    assertNoWorkerError(messages);
    assert.equal(code, 0);
    const rows = messages.filter((message) => 'started' in message);
    assert.equal(rows.length, rounds);
    for (const row of rows) {
      assert.deepEqual(row, { started: 'OV_OK', connected: 'boolean', stopped: 'OV_OK', isStarted: false });
    }
    const last = messages[messages.length - 1];
    assert.deepEqual(last.names, ['Subscription', 'Client', 'Provider', 'ProviderNodeResult', 'OrvaneSystem']);
  }
});

// A worker that keeps started systems and their children, then ends in one
// of two ways. Its environment's teardown must close them all.
const endings = [
  ['terminated from outside', (worker) => worker.terminate(), 1],
  ['calling process.exit(5)', (worker) => worker.postMessage('exit'), 5],
];
for (const [label, end, expectedCode] of endings) {
  test(`a worker with started systems, clients and providers, ${label}`, { timeout: 60000 }, async () => {
    const body = async (native, { dirs }, port) => {
      const kept = [];
      for (const dir of dirs) {
        const system = new native.OrvaneSystem(dir);
        await system.start(true);
        kept.push(system, await system.createClient('ipc://'), await system.createProvider('ipc://'));
      }
      port.on('message', () => process.exit(5));
      port.postMessage('ready');
      // Keep the event loop busy, as a real program would be.
      setInterval(() => kept.length, 1000);
    };
    const dirs = [ipcDir(), ipcDir()];
    const { exited } = runWorker(body, { dirs }, {
      onMessage: (message, worker) => {
        if (message === 'ready') end(worker);
      },
    });
    const { code, messages } = await exited;
    assertNoWorkerError(messages);
    assert.deepEqual(messages, ['ready']);
    assert.equal(code, expectedCode);
    // The teardown closed both systems, so their brokers took their sockets away.
    for (const dir of dirs) assert.deepEqual(fs.readdirSync(dir).filter((name) => name === 'broker.sock'), [], dir);

    // The main thread's module is unaffected.
    const system = new OrvaneSystem(ipcDir());
    await system.start(true);
    const client = await system.createClient('ipc://');
    assert.equal(typeof client.isConnected(), 'boolean');
    await system.stop();
  });
}

// A worker terminated in the middle of its work: JavaScript stops at once,
// and every Node-API call of a member still running from then on fails.
// Each workload keeps its calls going, from the worker's own event loop,
// until the termination. The process must survive every round.
const packageRoot = path.resolve(__dirname, '../..');
const busyWorkloads = [
  [
    'bulk calls',
    async ({ system, addresses }) => {
      const client = await system.createClient('ipc://');
      await client.bulkCreate(addresses, addresses.map((_, i) => i));
      const values = addresses.map((_, i) => i * 2);
      return () => Promise.all([client.bulkRead(addresses), client.bulkWrite(addresses, values),
        client.bulkBrowse(addresses), client.bulkReadMetadata(addresses)]);
    },
  ],
  [
    'subscriptions with notifications flowing',
    async ({ system, addresses, root }) => {
      const { subscriptionProperties } = require(`${root}/schemas`);
      const client = await system.createClient('ipc://');
      await client.bulkCreate(addresses, addresses.map((_, i) => i));
      let serial = 0;
      const notified = [];
      const subscription = await client.createSubscription(
        subscriptionProperties({ id: `busy-${process.pid}-${Math.random()}`, publishIntervalMs: 1 }),
        (result, item) => notified.push(item.value));
      await subscription.subscribeMulti(addresses);
      return () => Promise.all([client.bulkWrite(addresses, addresses.map(() => ++serial)),
        subscription.modify(addresses), Promise.resolve(notified.splice(0))]);
    },
  ],
  [
    'a provider answering bulk requests of a client in a nested worker',
    async ({ system, addresses, root, dir }) => {
      const { Worker } = require('node:worker_threads');
      const provider = await system.createProvider('ipc://');
      const prefix = `busy/${process.pid}/${Math.random()}`;
      await provider.registerNode(`${prefix}/**`, {
        onRead: (address, data, result) => result.setResult(0, [address, address], 'arstring'),
        onWrite: (address, data, result) => result.setResult(0, data.value, data.type),
      });
      await provider.start();
      const served = addresses.map((address) => `${prefix}/${address}`);
      new Worker(`
        const { workerData } = require('node:worker_threads');
        const { OrvaneSystem } = require(workerData.root);
        (async () => {
          const system = new OrvaneSystem(workerData.dir);
          await system.start(false);
          const client = await system.createClient('ipc://');
          for (;;) await Promise.all([client.bulkRead(workerData.served), client.bulkWrite(workerData.served,
            workerData.served.map(() => 1))]).catch(() => {});
        })();`, { eval: true, workerData: { root, dir, served } });
      return () => provider.getRegisteredNodePaths();
    },
  ],
];
for (const [label, setUp] of busyWorkloads) {
  test(`a worker terminated while it runs ${label}`, { timeout: 120000 }, async () => {
    const broker = await startBroker();
    const dir = broker.ipcPath;
    const system = new OrvaneSystem(dir);
    await system.start(false);
    try {
      const body = `async (native, { dir, root, rounds }, port) => {
        const system = new native.OrvaneSystem(dir);
        await system.start(false);
        const addresses = Array.from({ length: 300 }, (_, i) => 'mem/busy/' + process.pid + '/' + i + '/' + Math.random());
        const step = await (${setUp})({ system, addresses, root, dir });
        port.postMessage('ready');
        for (;;) await step().catch(() => {});
      }`;
      for (let round = 0; round < 12; round++) {
        const { exited } = runWorker(body, { dir, root: packageRoot }, {
          onMessage: (message, running) => {
            if (message === 'ready') setTimeout(() => running.terminate(), 5 + round * 7);
          },
        });
        const { code, messages } = await exited;
        assertNoWorkerError(messages);
        assert.deepEqual(messages, ['ready'], `round ${round}`);
        assert.equal(code, 1, `round ${round}`);
      }
      // The main thread's own system still serves.
      const client = await system.createClient('ipc://');
      await client.create('mem/after-busy', 1);
      assert.equal((await client.read('mem/after-busy')).value, 1);
    } finally {
      await system.stop();
      await broker.stop();
    }
  });
}
