'use strict';
// The non-blocking client of 'vantix-orvane-native/async' against real
// brokers, with its providers on the test's own thread: what Client would
// freeze the loop for stays pending while the loop runs; answers are
// matched to their calls, never crossed; timeouts, aborts, the bound on
// calls in flight, close and a broker restart each settle a call once.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { OrvaneSystem, ResultCode } = require('../..');
const { createClient, DEFAULT_MAX_IN_FLIGHT } = require('../../async');
const { subscriptionProperties } = require('../../schemas');
const { startBroker } = require('./fixtures/broker');
const { bounded, startClient } = require('./fixtures/provider-client');
const { encodeNodeMetadata } = require('../../metadata');
const { messages, rejectsWith, stateOf } = require('./fixtures/expect');

const tick = () => new Promise((resolve) => setImmediate(resolve));

// A system with its broker in a fresh directory and a started provider,
// both on this thread.
async function startLocal(tag) {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), `orvane-84-${tag}-`));
  const system = new OrvaneSystem(ipcPath);
  await system.start(true);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  return {
    ipcPath,
    system,
    provider,
    async stop() {
      await system.stop();
      fs.rmSync(ipcPath, { recursive: true, force: true });
    },
  };
}

// A node that keeps every read's and write's result object and its
// argument, to be answered when the test says: `answerAll(value)` answers
// each with value(arg), and `release(value)` those held and every later
// one at once.
async function holdingNode(provider, address) {
  const held = [];
  let answerAtOnce;
  const hold = (_, data, result) => {
    if (answerAtOnce !== undefined) return result.setResult(0, answerAtOnce(data.value));
    held.push({ arg: data.value, result });
  };
  await provider.registerNode(address, { onRead: hold, onWrite: hold });
  const node = {
    held,
    answerAll(value) {
      for (const entry of held.splice(0)) entry.result.setResult(0, value(entry.arg));
    },
    release(value) {
      answerAtOnce = value;
      node.answerAll(value);
    },
  };
  return node;
}

async function waitUntil(condition, label) {
  await bounded(
    (async () => {
      while (!condition()) await new Promise((resolve) => setTimeout(resolve, 2));
    })(),
    label,
  );
}

// The event loop's longest standstill and its ticks, from a 1 ms interval.
function watchLoop() {
  let last = performance.now();
  const seen = { longestGap: 0, ticks: 0 };
  const interval = setInterval(() => {
    const now = performance.now();
    seen.longestGap = Math.max(seen.longestGap, now - last);
    last = now;
    seen.ticks += 1;
  }, 1);
  return {
    stop() {
      clearInterval(interval);
      return seen;
    },
  };
}

function assertLoopRan({ longestGap, ticks }, elapsed) {
  assert.ok(longestGap < 500, `the loop stood still for ${longestGap} ms`);
  assert.ok(ticks > 100, `the interval ran ${ticks} times in ${elapsed} ms`);
}

function isCode(name) {
  return (error) => error instanceof Error && error.code === name && error.result === ResultCode[name];
}

describe('the same operations, results and errors as Client', () => {
  let broker;
  let system;
  let syncClient;
  let asyncClient;

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    system = new OrvaneSystem(broker.ipcPath);
    await system.start(false);
    syncClient = await system.createClient('ipc://');
    asyncClient = await createClient(system, 'ipc://');
  });
  after(async () => {
    await asyncClient?.close();
    await system?.stop();
    await broker?.stop();
  });

  // What a call gave, comparable across clients: the value with its frozen
  // state, or the error's class, message and own properties; a node's
  // subtree named by `prefix` reads as "P", a bulk entry's time as its kind.
  async function outcome(promise, prefix) {
    const stamp = function (key, value) {
      return key === 'timestamp' ? `${this[key].constructor.name}` : value;
    };
    const generic = (value) => JSON.parse(JSON.stringify(value ?? null, stamp).replaceAll(prefix, 'P'));
    try {
      const value = await promise;
      const frozen = Array.isArray(value) ? value.map(Object.isFrozen) : Object.isFrozen(value);
      return { fulfilled: generic(value), frozen, arrayFrozen: Object.isFrozen(value) };
    } catch (error) {
      return { rejected: error.constructor.name, message: error.message.replaceAll(prefix, 'P'), own: { ...error } };
    }
  }

  // Each case runs on a subtree of each client's own, in this order.
  const cases = [
    ['create', (p) => [`${p}/a`, 5]],
    ['create', (p) => [`${p}/b`, 'text', 'string']],
    ['create', (p) => [`${p}/a`, 6]],
    ['read', (p) => [`${p}/a`]],
    ['read', (p) => [`${p}/b`, 1, 'int8']],
    ['write', (p) => [`${p}/a`, 7]],
    ['write', (p) => [`${p}/a`, 300, 'int8']],
    ['read', (p) => [`${p}/a`]],
    ['browse', (p) => [p]],
    ['readMetadata', (p) => [`${p}/a`]],
    ['bulkCreate', (p) => [[`${p}/c`, `${p}/d`], [1, 'two']]],
    ['bulkRead', (p) => [[`${p}/a`, `${p}/c`, `${p}/d`, 'nowhere/x']]],
    ['bulkRead', (p) => [[`${p}/a`, `${p}/c`], [1, 2], ['int32', 'int32']]],
    ['bulkWrite', (p) => [[`${p}/c`, `${p}/d`], [10, 'ten']]],
    ['bulkBrowse', (p) => [[p, 'nowhere']]],
    ['bulkReadMetadata', (p) => [[`${p}/c`]]],
    ['bulkRemove', (p) => [[`${p}/c`, `${p}/zz`]]],
    ['remove', (p) => [`${p}/d`]],
    ['remove', (p) => [`${p}/d`]],
    ['read', () => ['nowhere/x']],
    ['readJson', (p) => [`${p}/a`]],
    ['readJson', (p) => [`${p}/b`, 2]],
    ['writeJson', (p) => [`${p}/a`, '[1.25, 2]']],
    ['readJson', (p) => [`${p}/a`, 2, '{"type":"int32","value":3}']],
    ['writeJson', (p) => [`${p}/a`, '{"type":"arstring","value":["x","y"]}']],
    ['readJson', (p) => [`${p}/a`, 0, '{"name": 1']],
    ['writeJson', (p) => [`${p}/a`, 'not json']],
    ['readJson', () => ['nowhere/x']],
    ['writeJson', () => ['nowhere/x', '1']],
    ['ping', () => []],
    // Argument checks, each with Client's message.
    ['read', () => []],
    ['read', () => [5]],
    ['read', (p) => [`${p}/a`, 1, 7]],
    ['read', (p) => [`${p}/a`, Symbol('x')]],
    ['write', (p) => [`${p}/a`]],
    ['write', (p) => [`${p}/a`, {}]],
    ['create', (p) => [`${p}/e`, 5n]],
    ['remove', () => []],
    ['browse', () => [1]],
    ['readMetadata', () => ['a', 'b']],
    ['bulkRead', () => ['a']],
    ['bulkRead', () => [['a', 'b'], [1]]],
    ['bulkWrite', () => [['a'], 'x']],
    ['bulkCreate', () => [['a'], [{}]]],
    ['bulkRemove', () => [['a', 5]]],
    ['ping', () => [1]],
    ['readJson', () => []],
    ['readJson', () => [5]],
    ['readJson', () => ['a', '2']],
    ['readJson', () => ['a', 2, {}]],
    ['writeJson', () => ['a']],
    ['writeJson', () => ['a', 1]],
  ];

  test('each operation resolves or rejects as Client does, with frozen results', async () => {
    for (const [name, args] of cases) {
      const expected = await outcome(syncClient[name](...args('mem/t84/sync')), 'mem/t84/sync');
      const promise = asyncClient[name](...args('mem/t84/async'));
      assert.ok(promise instanceof Promise, `${name} returns a Promise`);
      const actual = await outcome(promise, 'mem/t84/async');
      assert.deepStrictEqual(actual, expected, `${name}(${args('mem/t84/async').map(String)})`);
    }
  });

  test('connection status, token and a subscription are those of a connected client', async () => {
    assert.equal(asyncClient.isConnected(), true);
    assert.deepStrictEqual(asyncClient.getConnectionStatus(), syncClient.getConnectionStatus());
    assert.equal(typeof asyncClient.getAuthToken(), 'string');
    assert.equal(asyncClient.maxInFlight, DEFAULT_MAX_IN_FLIGHT);
    await asyncClient.create('mem/t84/watched', 1);
    const seen = [];
    let notify;
    const next = new Promise((resolve) => (notify = resolve));
    const subscription = await asyncClient.createSubscription(
      subscriptionProperties({ id: 't84-sub', samplingIntervalMs: 50 }),
      (...args) => {
        seen.push(args);
        notify();
      },
    );
    await subscription.subscribe('mem/t84/watched');
    await asyncClient.write('mem/t84/watched', 2);
    await bounded(next, 'a notification through the non-blocking client');
    assert.ok(seen.length > 0);
    await subscription.unsubscribeAll();
  });

  test('options of createClient and withOptions are checked', async () => {
    const bad = [
      [() => createClient(system, 'ipc://', 5), "argument 'options' invalid"],
      [() => createClient(system, 'ipc://', { maxInFlight: 0 }), "argument 'maxInFlight' invalid"],
      [() => createClient(system, 'ipc://', { maxInFlight: 1.5 }), "argument 'maxInFlight' invalid"],
      [() => createClient(system, 'ipc://', { timeout: -1 }), "argument 'timeout' invalid"],
      [async () => asyncClient.withOptions({ signal: {} }), "argument 'signal' invalid"],
      [async () => asyncClient.withOptions({ timeout: Infinity }), "argument 'timeout' invalid"],
      [async () => asyncClient.withOptions(null), "argument 'options' invalid"],
    ];
    for (const [call, message] of bad) await rejectsWith(call(), TypeError, message);
    // A remote that Client refuses is refused alike.
    await rejectsWith(createClient(system, 'udp://x'), Error, messages.createClientFailed);
  });
});

describe('calls stay pending on a running loop and settle with their own answers', () => {
  let local;
  let client;

  before(async () => {
    local = await startLocal('pending');
    client = await createClient(local.system, 'ipc://');
  });
  after(async () => {
    await client?.close();
    await local?.stop();
  });

  test('100 reads of a node answering after 2 s are pending while a 1 ms interval keeps ticking', async () => {
    await local.provider.registerNode('t84/slow', {
      onRead: (address, data, result) => setTimeout(() => result.setResult(0, 'slow value'), 2000),
    });
    const loop = watchLoop();
    const started = performance.now();
    const reads = Array.from({ length: 100 }, () => client.read('t84/slow'));
    assert.deepEqual(await Promise.all(reads.slice(0, 5).map(stateOf)), Array(5).fill('pending'));
    const values = await Promise.all(reads);
    const seen = loop.stop();
    const elapsed = performance.now() - started;
    for (const value of values) assert.deepStrictEqual({ ...value }, { value: 'slow value', type: 'string' });
    // Answered together, not one after another; a blocking call would
    // have frozen the loop for the whole 2 s.
    assert.ok(elapsed < 6000, `all 100 took ${elapsed} ms`);
    assertLoopRan(seen, elapsed);
  });

  test("a slow node's answer does not hold up a fast node's on the same connection", async () => {
    await local.provider.registerNode('t84/fast', { onRead: (address, data, result) => result.setResult(0, 1) });
    const order = [];
    const slow = client.read('t84/slow').then(() => order.push('slow'));
    const fast = client.read('t84/fast').then(() => order.push('fast'));
    await Promise.all([slow, fast]);
    assert.deepEqual(order, ['fast', 'slow']);
  });

  test('answers of overlapping calls to different nodes never cross', async () => {
    const count = 40;
    for (let i = 0; i < count; i += 1) {
      await local.provider.registerNode(`t84/mixed/${i}`, {
        // Answers in an order unrelated to the order of the calls.
        onRead: (address, data, result) => setTimeout(() => result.setResult(0, `${address}:${data.value}`), (i * 7) % 23),
      });
    }
    const calls = [];
    for (let round = 0; round < 5; round += 1) {
      for (let i = 0; i < count; i += 1) {
        const address = `t84/mixed/${(i * 13 + round) % count}`;
        calls.push({ expected: `${address}:${round}`, promise: client.read(address, round, 'int32') });
      }
    }
    const values = await Promise.all(calls.map((call) => call.promise));
    assert.deepEqual(
      values.map((value) => value.value),
      calls.map((call) => call.expected),
    );
  });
});

describe('readJson and writeJson on the same connection', () => {
  const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, '..', '..', 'build');
  const samples = path.join(buildDir, 'generated', 'samples');
  const DRIVE_TYPE = 't84/types/drive';
  let local;
  let client;
  // Client, in a worker: what each call must give.
  let syncClient;

  before(async () => {
    local = await startLocal('json');
    await local.provider.registerType(DRIVE_TYPE, path.join(samples, 'drive.bfbs'));
    client = await createClient(local.system, 'ipc://');
    syncClient = await startClient(local.ipcPath);
  });
  after(async () => {
    await syncClient?.close();
    await client?.close();
    await local?.stop();
  });

  // A FlatBuffers node typed through its metadata, whose reads and writes
  // answer its value after `delayMs`; a write replaces the value.
  async function driveNode(address, delayMs) {
    let value = fs.readFileSync(path.join(samples, 'drive.bin'));
    const later = (fn) => setTimeout(fn, delayMs);
    await local.provider.registerNode(address, {
      onRead: (_, data, result) => later(() => result.setResult(0, value, 'flatbuffers')),
      onWrite: (_, data, result) => {
        value = Buffer.from(data.value);
        later(() => result.setResult(0, value, 'flatbuffers'));
      },
      onMetadata: (_, result) =>
        result.setResult(0, encodeNodeMetadata({ references: { readType: DRIVE_TYPE, writeType: DRIVE_TYPE } }), 'flatbuffers'),
    });
  }

  const outcome = (promise) =>
    promise.then(
      (value) => ({ value: { ...value } }),
      (error) => ({ rejected: error.constructor.name, message: error.message, code: error.code }),
    );

  test("a readJson of a node answering after 2 s is pending while a 1 ms interval keeps ticking, and gives Client's JSON", async () => {
    await driveNode('t84/json/slow', 2000);
    const loop = watchLoop();
    const started = performance.now();
    const read = client.readJson('t84/json/slow', 2);
    assert.equal(await stateOf(read), 'pending');
    const actual = await outcome(read);
    const elapsed = performance.now() - started;
    assertLoopRan(loop.stop(), elapsed);
    assert.ok(elapsed >= 1990, `settled after ${elapsed} ms`);
    assert.deepStrictEqual(actual, await outcome(syncClient.call('readJson', 't84/json/slow', 2)));
    assert.equal(JSON.parse(actual.value.value).name, 'conveyor');
  });

  test("typed arguments, answers and failures settle as Client's do", async () => {
    await driveNode('t84/json/typed', 20);
    const cases = [
      ['readJson', 't84/json/typed'],
      ['readJson', 't84/json/typed', 0, '{"name": "filter", "speed": 3}'],
      ['writeJson', 't84/json/typed', '{"name": "renamed", "serial": 18446744073709551615}'],
      ['readJson', 't84/json/typed', -1],
      ['readJson', 't84/json/typed', 0, '{"speed": "fast"}'],
      ['writeJson', 't84/json/typed', '{"nonsense": 1}'],
      ['readJson', 't84/json/none', 0, '{"name": 1'],
    ];
    for (const [name, ...args] of cases) {
      const actual = await outcome(client[name](...args));
      assert.deepStrictEqual(actual, await outcome(syncClient.call(name, ...args)), `${name}(${args})`);
    }
  });

  test('a timeout and an abort settle a JSON call at once; its late answer reaches no other call', async () => {
    const node = await holdingNode(local.provider, 't84/json/held');
    const timedOut = client.withOptions({ timeout: 300 }).readJson('t84/json/held', 0, '"first"');
    await rejectsWith(timedOut, TypeError, 'OV_TIMEOUT ');
    const controller = new AbortController();
    const aborted = client.withOptions({ signal: controller.signal }).writeJson('t84/json/held', '"second"');
    const kept = client.readJson('t84/json/held', 0, '"third"');
    await waitUntil(() => node.held.length === 3, 'the three calls reach the provider');
    controller.abort();
    await assert.rejects(aborted, { name: 'AbortError' });
    assert.equal(await stateOf(kept), 'pending');
    node.answerAll((arg) => `answer to ${arg}`);
    assert.deepStrictEqual({ ...(await kept) }, { value: '"answer to third"', type: 'string' });
    const late = client.withOptions({ timeout: 300 }).writeJson('t84/json/held', '1');
    await rejectsWith(late, Error, 'OV_TIMEOUT: ');
  });
});

describe("createSubscription, the broker's answer awaited off the event loop", () => {
  let broker;
  let system;
  let client;
  let syncClient;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    system = new OrvaneSystem(broker.ipcPath);
    await system.start(false);
    client = await createClient(system, 'ipc://');
    syncClient = await system.createClient('ipc://');
    await syncClient.create('mem/t84/sub/a', 1);
  });
  after(async () => {
    broker?.signal('SIGCONT');
    await client?.close();
    await system?.stop();
    await broker?.stop();
  });

  // A callback that records its notifications; `written(value)` subscribes
  // to mem/t84/sub/a, writes `value` and gives the notification carrying it.
  function recorder(subscriptionOf) {
    const seen = [];
    const callback = (...args) => seen.push(args);
    const written = async (value) => {
      await subscriptionOf().subscribe('mem/t84/sub/a');
      await syncClient.write('mem/t84/sub/a', value);
      await waitUntil(() => seen.some(([, data]) => data.value === value), `the notification of ${value}`);
      return seen.find(([, data]) => data.value === value);
    };
    return { callback, written };
  }

  test("a creation held by a stopped broker stays pending while the loop runs, then gives Client's Subscription", async () => {
    broker.signal('SIGSTOP');
    const loop = watchLoop();
    const started = performance.now();
    let subscription;
    const mine = recorder(() => subscription);
    const made = client.createSubscription(subscriptionProperties({ id: 't84-held', samplingIntervalMs: 20 }), mine.callback);
    await sleep(1000);
    assert.equal(await stateOf(made), 'pending');
    broker.signal('SIGCONT');
    subscription = await bounded(made, 'the creation once the broker runs');
    assertLoopRan(loop.stop(), performance.now() - started);
    let syncSubscription;
    const reference = recorder(() => syncSubscription);
    syncSubscription = await syncClient.createSubscription(
      subscriptionProperties({ id: 't84-held-sync', samplingIntervalMs: 20 }),
      reference.callback,
    );
    assert.equal(Object.getPrototypeOf(subscription), Object.getPrototypeOf(syncSubscription));
    assert.equal(subscription.getId(), 't84-held');
    const [address, data] = await mine.written(2);
    const [syncAddress, syncData] = await reference.written(3);
    assert.deepStrictEqual([address, data.type], [syncAddress, syncData.type]);
    await subscription.unsubscribeAll();
    await syncSubscription.unsubscribeAll();
  });

  test("bad arguments and refused creations fail as Client's do", async () => {
    const callback = () => {};
    await client.createSubscription(subscriptionProperties({ id: 't84-dup' }), callback);
    await syncClient.createSubscription(subscriptionProperties({ id: 't84-dup' }), callback);
    const cases = [
      [],
      [subscriptionProperties({ id: 't84-x' })],
      [5, callback],
      [subscriptionProperties({ id: 't84-x' }), 5],
      [Buffer.from('not a table'), callback],
      [subscriptionProperties({ id: 't84-dup' }), callback],
    ];
    const outcome = (promise) =>
      promise.then(
        (value) => ({ value: Object.getPrototypeOf(value) }),
        (error) => ({ rejected: error.constructor.name, message: error.message, own: { ...error } }),
      );
    for (const args of cases) {
      const actual = await outcome(client.createSubscription(...args));
      assert.deepStrictEqual(actual, await outcome(syncClient.createSubscription(...args)), `${args.map(String)}`);
      assert.ok(actual.rejected !== undefined, `${args.map(String)} is refused`);
    }
  });

  test('a timed-out creation settles at once, and the subscription made after it is ended', async () => {
    broker.signal('SIGSTOP');
    const started = performance.now();
    const late = client.withOptions({ timeout: 300 }).createSubscription(subscriptionProperties({ id: 't84-late' }), () => {});
    await assert.rejects(late, isCode('OV_TIMEOUT'));
    assert.ok(performance.now() - started < 900, 'rejected at its timeout');
    broker.signal('SIGCONT');
    // Once the broker has answered, the abandoned subscription is ended, and its id is free again.
    let again;
    await bounded(
      (async () => {
        while (again === undefined) {
          again = await client.createSubscription(subscriptionProperties({ id: 't84-late' }), () => {}).catch(() => undefined);
          if (again === undefined) await sleep(20);
        }
      })(),
      'the id of the abandoned subscription free again',
    );
    assert.equal(again.getId(), 't84-late');
  });
});

describe('timeouts, aborts, the bound on calls in flight and close', () => {
  let local;

  before(async () => {
    local = await startLocal('settle');
  });
  after(async () => local?.stop());

  test('a provider that never answers gives OV_TIMEOUT at the per-call timeout, its late answer reaches no other call', async () => {
    const node = await holdingNode(local.provider, 't84/never');
    const client = await createClient(local.system, 'ipc://', { timeout: 5000 });
    try {
      const started = performance.now();
      const timedOut = client.withOptions({ timeout: 300 }).read('t84/never', 'first', 'string');
      await assert.rejects(timedOut, isCode('OV_TIMEOUT'));
      const waited = performance.now() - started;
      assert.ok(waited >= 295 && waited < 4000, `rejected after ${waited} ms`);
      const later = client.read('t84/never', 'second', 'string');
      await waitUntil(() => node.held.length === 2, 'both reads reach the provider');
      // The first call's answer comes now, and the second's after it.
      node.answerAll((arg) => `answer to ${arg}`);
      assert.deepStrictEqual({ ...(await later) }, { value: 'answer to second', type: 'string' });
    } finally {
      await client.close();
    }
  });

  test('an abort settles its call at once and leaves the others', async () => {
    const node = await holdingNode(local.provider, 't84/abort');
    const client = await createClient(local.system, 'ipc://', { maxInFlight: 4 });
    try {
      const controllers = Array.from({ length: 6 }, () => new AbortController());
      // Four in flight, two waiting: one of each kind is aborted.
      const calls = controllers.map((c, i) => client.withOptions({ signal: c.signal }).read('t84/abort', i, 'int32'));
      await waitUntil(() => node.held.length === 4, 'four reads in flight');
      const reason = new Error('no longer wanted');
      controllers[1].abort(reason);
      controllers[5].abort();
      for (const index of [1, 5]) {
        await assert.rejects(calls[index], (error) => {
          assert.equal(error.name, 'AbortError');
          assert.equal(error.code, 'ABORT_ERR');
          assert.equal(error.cause, index === 1 ? reason : controllers[5].signal.reason);
          return true;
        });
      }
      assert.equal(await stateOf(calls[0]), 'pending');
      // The freed place goes to the waiting call that was not aborted.
      await waitUntil(() => node.held.length === 5, 'the waiting read takes the freed place');
      node.answerAll((arg) => arg * 10);
      const settled = await Promise.allSettled(calls);
      assert.deepEqual(
        settled.map((s) => (s.status === 'fulfilled' ? s.value.value : 'aborted')),
        [0, 'aborted', 20, 30, 40, 'aborted'],
      );
      // An already aborted signal never reaches the provider.
      const gone = AbortSignal.abort();
      await assert.rejects(client.withOptions({ signal: gone }).read('t84/abort'), { name: 'AbortError' });
      await tick();
      assert.equal(node.held.length, 0);
    } finally {
      await client.close();
    }
  });

  test('at most maxInFlight calls reach the provider, the rest wait and go out in call order', async () => {
    const node = await holdingNode(local.provider, 't84/bound');
    const client = await createClient(local.system, 'ipc://', { maxInFlight: 3 });
    try {
      const calls = Array.from({ length: 10 }, (_, i) => client.read('t84/bound', i, 'int32'));
      const seen = [];
      while (seen.length < 10) {
        await waitUntil(() => node.held.length > 0, 'reads reach the provider');
        await tick();
        assert.ok(node.held.length <= 3, `${node.held.length} in flight`);
        seen.push(...node.held.map((entry) => entry.arg));
        // Answered newest first.
        node.held.reverse();
        node.answerAll((arg) => arg + 100);
      }
      assert.deepEqual(seen.slice().sort((a, b) => a - b), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
      assert.deepEqual(seen.slice(0, 3).sort(), [0, 1, 2]);
      assert.deepEqual(
        (await Promise.all(calls)).map((v) => v.value),
        Array.from({ length: 10 }, (_, i) => i + 100),
      );
    } finally {
      await client.close();
    }
  });

  test('100,000 waiting calls keep memory flat and all settle with their values', async () => {
    const node = await holdingNode(local.provider, 't84/many');
    const client = await createClient(local.system, 'ipc://', { maxInFlight: 4, timeout: 120000 });
    try {
      const used = () => {
        global.gc?.();
        const { heapUsed, external } = process.memoryUsage();
        return heapUsed + external;
      };
      const before = used();
      const calls = [];
      for (let i = 0; i < 100000; i += 1) calls.push(client.read('t84/many'));
      await waitUntil(() => node.held.length === 4, 'the first four in flight');
      const queued = used() - before;
      // A waiting call is its Promise, its timer and its entry, nothing native.
      assert.ok(queued / 100000 < 1500, `${queued / 100000} bytes per waiting call`);
      await tick();
      assert.equal(node.held.length, 4);
      node.release(() => 'v');
      const values = await bounded(Promise.all(calls), '100,000 reads', 60000);
      assert.equal(values.length, 100000);
      assert.ok(values.every((v) => v.value === 'v'));
      calls.length = 0;
      values.length = 0;
      await tick();
      const after = used() - before;
      assert.ok(after < 16 * 1024 * 1024, `${after} bytes kept after every call settled`);
    } finally {
      await client.close();
    }
  });

  test('close settles every pending call at once, in flight or waiting; later calls are refused', async () => {
    const node = await holdingNode(local.provider, 't84/close');
    const client = await createClient(local.system, 'ipc://', { maxInFlight: 2 });
    const calls = Array.from({ length: 5 }, () => client.read('t84/close'));
    await waitUntil(() => node.held.length === 2, 'two in flight');
    await client.close();
    assert.deepEqual(await Promise.all(calls.map(stateOf)), Array(5).fill('rejected'));
    for (const call of calls) await assert.rejects(call, isCode('OV_COMMUNICATION_ERROR'));
    await rejectsWith(client.read('t84/close'), Error, messages.disposed);
    // Answers that still come find nothing to settle.
    node.answerAll(() => 1);
    await tick();
  });

  test("the system's stop settles the pending calls of its clients", async () => {
    const other = await startLocal('stop');
    const node = await holdingNode(other.provider, 't84/stop');
    const client = await createClient(other.system, 'ipc://');
    const calls = Array.from({ length: 3 }, () => client.read('t84/stop'));
    await waitUntil(() => node.held.length === 3, 'three in flight');
    await other.stop();
    for (const call of calls) await assert.rejects(bounded(call, 'a call after stop'), isCode('OV_COMMUNICATION_ERROR'));
    await rejectsWith(client.read('t84/stop'), Error, messages.disposed);
  });
});

test('a broker restart settles each call in flight once, and the client reconnects', async () => {
  let broker = await startBroker({ memory: ['mem/**'] });
  const system = new OrvaneSystem(broker.ipcPath);
  try {
    await system.start(false);
    const provider = await system.createProvider('ipc://');
    await provider.start();
    const node = await holdingNode(provider, 't84/restart');
    const client = await createClient(system, 'ipc://');
    const outcomes = [];
    const calls = Array.from({ length: 20 }, (_, i) =>
      client.read('t84/restart').then(
        (value) => outcomes.push({ i, value }),
        (error) => outcomes.push({ i, error }),
      ),
    );
    await waitUntil(() => node.held.length === 20, 'twenty in flight');
    await broker.stop({ keepDirectory: true });
    await bounded(Promise.all(calls), 'the calls in flight at the restart');
    assert.equal(outcomes.length, 20);
    assert.deepEqual(outcomes.map((o) => o.i).sort((a, b) => a - b), [...Array(20).keys()]);
    for (const { error } of outcomes) assert.ok(isCode('OV_COMMUNICATION_ERROR')(error), `${error}`);
    broker = await startBroker({ memory: ['mem/**'], ipcPath: broker.ipcPath });
    let created;
    await bounded(
      (async () => {
        while (created === undefined) {
          created = await client.create('mem/t84/after-restart', 'back').catch(() => undefined);
          if (created === undefined) await new Promise((resolve) => setTimeout(resolve, 50));
        }
      })(),
      'a call after the restart',
    );
    assert.deepStrictEqual({ ...created }, { value: 'back', type: 'string' });
    assert.equal(client.isConnected(), true);
    // The answers the old provider connection still held go nowhere.
    node.answerAll(() => 'stale');
    assert.equal(outcomes.length, 20);
    await client.close();
  } finally {
    await system.stop();
    await broker.stop();
  }
});

describe('in a worker thread', () => {
  let local;

  before(async () => {
    local = await startLocal('worker');
  });
  after(async () => local?.stop());

  const workerSource = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { OrvaneSystem } = require(workerData.root);
    const { createClient } = require(workerData.root + '/async');
    (async () => {
      const system = new OrvaneSystem(workerData.ipcPath);
      await system.start(false);
      const client = await createClient(system, 'ipc://');
      const values = await Promise.all([1, 2, 3].map((i) => client.read('t84/worker/echo', i, 'int32')));
      parentPort.postMessage({ values: values.map((v) => v.value) });
      for (let i = 0; i < 50; i += 1) client.read('t84/worker/held').catch(() => {});
      parentPort.postMessage({ sent: true });
      if (workerData.ending === 'exit') parentPort.once('message', () => process.exit(0));
    })();
  `;

  test('calls work, and a worker ended with calls in flight goes cleanly, terminated or exiting', async () => {
    await local.provider.registerNode('t84/worker/echo', {
      onRead: (address, data, result) => result.setResult(0, data.value * 2, 'int32'),
    });
    const node = await holdingNode(local.provider, 't84/worker/held');
    const endings = ['terminate', 'exit', 'terminate', 'exit'];
    for (const [round, ending] of endings.entries()) {
      const worker = new Worker(workerSource, {
        eval: true,
        workerData: { root: path.resolve(__dirname, '..', '..'), ipcPath: local.ipcPath, ending },
      });
      const messagesSeen = [];
      worker.on('message', (message) => messagesSeen.push(message));
      const exited = new Promise((resolve) => worker.once('exit', resolve));
      await waitUntil(() => messagesSeen.length === 2, 'the worker has its values and has sent its reads');
      assert.deepEqual(messagesSeen[0], { values: [2, 4, 6] });
      await waitUntil(() => node.held.length >= 50 * (round + 1), 'the held reads reach the provider');
      if (ending === 'terminate') {
        await worker.terminate();
      } else {
        worker.postMessage('exit');
      }
      assert.equal(await bounded(exited, 'the worker exits'), ending === 'exit' ? 0 : 1);
    }
    // The provider's answers to the ended workers' calls go nowhere.
    node.answerAll(() => 'late');
    const client = await createClient(local.system, 'ipc://');
    assert.equal((await client.read('t84/worker/echo', 21, 'int32')).value, 42);
    await client.close();
  });
});
