'use strict';
// Providers and clients in the process of the embedded broker reach it
// through its in-process channel, with no socket: a provider in a worker
// thread serving a client of the thread that started the broker, and the
// reverse, through every operation, a subscription, a bulk request, the
// provider's close with requests pending and the broker's stop and start.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { OrvaneSystem } = require('../..');
const { subscriptionProperties } = require('../../schemas');
const { startProviderWorker } = require('./fixtures/provider-worker');
const { startClient, bounded } = require('./fixtures/provider-client');
const { ipcDirs } = require('./fixtures/ipc-dirs');

// The sockets this process holds: every connection to a broker over its
// socket adds two (the peer's and the broker's end).
function socketCount() {
  let count = 0;
  for (const fd of fs.readdirSync('/proc/self/fd')) {
    try {
      if (fs.readlinkSync(`/proc/self/fd/${fd}`).startsWith('socket:')) count++;
    } catch {
      // closed while we looked
    }
  }
  return count;
}

const ipcDir = ipcDirs('63');

test('a provider in a worker thread serves the broker thread\'s client without a socket', { timeout: 60000 },
  async () => {
    const system = new OrvaneSystem(ipcDir());
    await system.start(true);
    const sockets = socketCount();
    const provider = await startProviderWorker(system.getIpcPath());
    try {
      const client = await system.createClient('ipc://');
      const cases = [
        [() => client.read('w/a'), { value: 7, type: 'int32' }],
        [() => client.write('w/a', 2.5), { value: 0, text: 'OV_OK', isGood: true, isBad: false }],
        [() => client.create('w/new', 'made'), { value: 'made', type: 'string' }],
        [() => client.remove('w/new'), { value: 0, text: 'OV_OK', isGood: true, isBad: false }],
        [() => client.browse('w/a'), { value: ['a', 'b'], type: 'arstring' }],
        [() => client.readMetadata('w/a'), { value: 'meta', type: 'string' }],
      ];
      for (const [call, expected] of cases) assert.deepEqual(await call(), expected, call.toString());

      const entries = await client.bulkRead(['w/x', 'nobody/owns', 'w/y']);
      assert.deepEqual(entries.map((entry) => [entry.address, entry.result.text, entry.value]),
        [['w/x', 'OV_OK', 7], ['nobody/owns', 'OV_INVALID_ADDRESS', null], ['w/y', 'OV_OK', 7]]);

      let notified;
      const first = new Promise((resolve) => { notified = resolve; });
      const subscription = await client.createSubscription(
        subscriptionProperties({ id: 'inproc', publishIntervalMs: 10, samplingIntervalMs: 20 }),
        (result, item) => notified({ result: result.text, value: item.value }));
      await subscription.subscribe('w/sampled');
      assert.deepEqual(await bounded(first, 'first notification'), { result: 'OV_OK', value: 7 });
      await subscription.unsubscribeAll();

      // The provider, its client and the subscription's channel: no socket among them.
      assert.equal(socketCount(), sockets);

      // The provider goes away while the bulk read's requests wait at it:
      // each entry is answered once, with the loss, long before its node's
      // timeout. The worker stops on its own: the read blocks this thread.
      const closing = provider.stopSystemOnceHeld(3);
      const lost = await client.bulkRead(['hold/1', 'hold/2', 'hold/3']);
      assert.equal(await closing, 'OV_OK');
      assert.deepEqual(lost.map((entry) => [entry.address, entry.result.text]),
        [['hold/1', 'OV_COMMUNICATION_ERROR'], ['hold/2', 'OV_COMMUNICATION_ERROR'],
          ['hold/3', 'OV_COMMUNICATION_ERROR']]);
      assert.equal((await client.read('hold/1').catch((error) => error)).message, 'OV_INVALID_ADDRESS');
    } finally {
      await provider.close();
      await system.stop();
    }
  });

// Single requests to a provider of the broker's process run its node from
// the broker's thread, with no frame between them: the same outcomes as
// over the socket, side by side.
test('single reads waiting at a provider in a worker thread end once each after its unregisterNode, over the '
  + 'channel as over the socket', { timeout: 60000 }, async () => {
  const system = new OrvaneSystem(ipcDir());
  await system.start(true);
  try {
    // Each read blocks this thread until its answer or its timeout, so the
    // three end in their (short) timeout while their requests stay held at
    // the node; the answers given after its unregisterNode are then late.
    const client = await system.createClient('ipc://?requestTimeout=500');
    for (const remote of ['ipc://', 'ipc://?inProcess=0']) {
      const provider = await startProviderWorker(system.getIpcPath(), remote);
      try {
        const settled = [];
        const reads = ['hold/1', 'hold/2', 'hold/3'].map((address) => client.read(address).then(
          (answer) => settled.push([address, answer.value]), (error) => settled.push([address, error.message])));
        await provider.heldCount(3);
        assert.equal(await provider.unregister('hold/**'), 'OV_OK', remote);
        assert.equal((await client.read('hold/4').catch((error) => error)).message, 'OV_INVALID_ADDRESS', remote);
        await provider.answerHeld(5);
        await Promise.all(reads);
        assert.deepEqual(settled.sort(),
          [['hold/1', 'OV_TIMEOUT'], ['hold/2', 'OV_TIMEOUT'], ['hold/3', 'OV_TIMEOUT']], remote);
        assert.deepEqual(await client.read('w/a'), { value: 7, type: 'int32' }, remote);
      } finally {
        await provider.close();
      }
    }
  } finally {
    await system.stop();
  }
});

test('the embedded broker\'s stop is a disconnect for a provider in a worker thread, which comes back with the '
  + 'next start', { timeout: 60000 }, async () => {
  const system = new OrvaneSystem(ipcDir());
  await system.start(true);
  const provider = await startProviderWorker(system.getIpcPath());
  try {
    const sockets = socketCount();
    await system.stop();
    assert.equal(await provider.waitForConnected(false), true);
    await system.start(true);
    assert.equal(await provider.waitForConnected(true), true);
    const client = await system.createClient('ipc://');
    assert.deepEqual(await client.read('w/again'), { value: 7, type: 'int32' });
    assert.equal(socketCount(), sockets);  // the new broker's listening socket replaced the old one
  } finally {
    await provider.close();
    await system.stop();
  }
});

test('a provider of the main thread serves a worker\'s client through the worker\'s embedded broker without a socket',
  { timeout: 60000 }, async () => {
    const ipcPath = ipcDir();
    const client = await startClient(ipcPath, { startBroker: true });
    const system = new OrvaneSystem(ipcPath);
    await system.start(false);
    try {
      const sockets = socketCount();
      const provider = await system.createProvider('ipc://');
      await provider.registerNode('m/**', {
        onRead: (address, data, result) => result.setResult(0, address, 'string'),
      });
      await provider.start();
      assert.equal(provider.isConnected(), true);
      assert.deepEqual(await client.call('read', 'm/one'), { value: 'm/one', type: 'string' });
      const entries = await client.call('bulkRead', ['m/a', 'm/b']);
      assert.deepEqual(entries.map((entry) => entry.value), ['m/a', 'm/b']);
      assert.equal(socketCount(), sockets);
    } finally {
      await system.stop();
      await client.close();
    }
  });
