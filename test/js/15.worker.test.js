'use strict';
// Worker threads: every environment that loads the module gets classes and
// systems of its own, and a worker that ends with a started system (by
// terminate() or process.exit()) neither crashes nor hangs the process.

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
