'use strict';
// The Provider class: its methods and their argument checks, node and type
// registration, and its life with the system that created it.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { OrvaneSystem, Provider, ProviderNodeResult } = require('../..');
const { startProviderSystem, recorder, bounded } = require('./fixtures/provider-system');
const { eventInfo, subscriptionProperties } = require('../../schemas');
const { startBroker } = require('./fixtures/broker');
const { startClient } = require('./fixtures/provider-client');
const { messages, failsWith, rejectsWith, throwsWith, stateOf } = require('./fixtures/expect');

const kMethods = [
  'isConnected',
  'getAuthToken',
  'publishEvent',
  'getRegisteredNodePaths',
  'getRejectedNodePaths',
  'getRegisteredType',
  'registerType',
  'registerTypeVariant',
  'unregisterType',
  'registerNode',
  'unregisterNode',
  'start',
  'stop',
];
const kSynchronous = new Set(['isConnected', 'getAuthToken']);
const { count0, count1, count2, count23, invalid, invalidAs, disposed: kDisposed } = messages;

let env;
let serial = 0;
const fresh = (name) => `t60/${name}/${++serial}`;

before(async () => {
  env = await startProviderSystem('60');
});
after(async () => {
  await env?.cleanup();
});

// `provider[method](...args)` fails with exactly that error: thrown by the
// two synchronous methods, rejected by the others, which must not throw.
function expectFailure(provider, method, args, ErrorClass, message) {
  const kind = kSynchronous.has(method) ? 'throw' : 'reject';
  return failsWith(kind, () => provider[method](...args), ErrorClass, message, `${method} with ${args.length} argument(s)`);
}

const answering = (value) => ({ onRead: (address, data, result) => result.setResult(0, value) });

async function registeredPaths(provider = env.provider) {
  const paths = await provider.getRegisteredNodePaths();
  assert.equal(paths.type, 'arstring');
  return paths.value;
}

describe('class', () => {
  it('has the thirteen methods in order, not enumerable and not writable', () => {
    const methodsOf = (prototype) => Object.getOwnPropertyNames(prototype).filter((name) => name !== 'constructor');
    assert.deepEqual(methodsOf(Provider.prototype), kMethods);
    assert.deepEqual(methodsOf(ProviderNodeResult.prototype), ['setResult']);
    for (const name of kMethods) {
      const descriptor = Object.getOwnPropertyDescriptor(Provider.prototype, name);
      assert.equal(typeof descriptor.value, 'function');
      assert.equal(descriptor.enumerable, false);
      assert.equal(descriptor.writable, false);
    }
  });

  it('cannot be built or borrowed from JavaScript', () => {
    const cases = [
      [() => Provider(), messages.withoutNew],
      [() => new Provider(), count2],
      [() => new Provider(1, 2), invalid('OrvaneSystem')],
      [() => ProviderNodeResult(), messages.withoutNew],
      [() => new ProviderNodeResult(), count1],
      [() => new ProviderNodeResult({}), invalid('responseCallbackContext')],
    ];
    for (const [index, [make, message]] of cases.entries()) throwsWith(make, TypeError, message, `case ${index}`);
    // A method borrowed onto another object fails before it reaches any native object.
    const borrowed = [
      () => Provider.prototype.isConnected.call({}),
      () => ProviderNodeResult.prototype.setResult.call(env.provider, 0, 1),
      () => Provider.prototype.isConnected.call(new OrvaneSystem('x')),
    ];
    for (const [index, make] of borrowed.entries()) assert.throws(make, Error, `borrowed ${index}`);
  });
});

describe('argument checks', () => {
  const buffer = Buffer.from([1, 2, 3, 4]);
  const cases = [
    ['isConnected', [1], TypeError, count0],
    ['getAuthToken', [undefined], TypeError, count0],
    ['publishEvent', [buffer], TypeError, count23],
    ['publishEvent', [buffer, 1, 'double', 4], TypeError, count23],
    ['publishEvent', ['x', 5], TypeError, invalid('eventInfoFlatbuffers')],
    ['publishEvent', [buffer, 5, 7], TypeError, invalid('data')],
    ['publishEvent', [buffer, {}], TypeError, invalidAs('eventInfoFlatbuffers', 'OV_UNSUPPORTED')],
    ['publishEvent', [buffer, 5n], TypeError, invalidAs('eventInfoFlatbuffers', 'OV_TYPE_MISMATCH')],
    ['publishEvent', [buffer, 300, 'int8'], TypeError, invalidAs('eventInfoFlatbuffers', 'OV_LIMIT_MAX')],
    ['getRegisteredNodePaths', [1], TypeError, count0],
    ['getRejectedNodePaths', [1], TypeError, count0],
    ['getRegisteredType', [], TypeError, count1],
    ['getRegisteredType', [5], TypeError, invalid('address')],
    ['registerType', ['a'], TypeError, count2],
    ['registerType', [5, 'p'], TypeError, invalid('address')],
    ['registerType', ['a', 5], TypeError, invalid('bfbsPath')],
    ['registerTypeVariant', ['a', buffer, 1], TypeError, count2],
    ['registerTypeVariant', [5, buffer], TypeError, invalid('address')],
    ['registerTypeVariant', ['a', 'bytes'], TypeError, invalid('flatbuffers')],
    ['unregisterType', ['a', 'b'], TypeError, count1],
    ['unregisterType', [null], TypeError, invalid('address')],
    ['registerNode', [5], TypeError, count23],
    ['registerNode', [fresh('args'), {}, 1, 2], TypeError, count23],
    ['registerNode', [5, {}], TypeError, invalid('address')],
    ['registerNode', [fresh('args'), null], TypeError, invalid('providerNodeCallbacks')],
    ['registerNode', [fresh('args'), 'onRead'], TypeError, invalid('providerNodeCallbacks')],
    ['registerNode', [fresh('args'), {}, '10'], TypeError, invalid('timeout')],
    // A timeout is whole milliseconds from 0 to 2^32 - 1, not its value modulo
    // 2^32 (-1 would never expire, 2^32 + 5 would expire after 5 ms).
    ...[-1, -0.5, 2 ** 32, 2 ** 32 + 5, 1e300, NaN, Infinity, -Infinity].map((timeout) => [
      'registerNode', [fresh('args'), {}, timeout], TypeError, invalid('timeout')]),
    ['registerNode', [fresh('args'), { onRead: 5 }], TypeError, invalid('providerNodeCallbacks')],
    ['registerNode', [fresh('args'), { onRead() {}, onWrite: {} }], TypeError, invalid('providerNodeCallbacks')],
    ['unregisterNode', [], TypeError, count1],
    ['unregisterNode', [5], TypeError, invalid('address')],
    ['start', [1], TypeError, count0],
    ['stop', [1], TypeError, count0],
  ];

  it('reports the first failing check of each method on its own channel', async () => {
    for (const [method, args, name, message] of cases) {
      await expectFailure(env.provider, method, args, name, message);
    }
  });

  it('leaves no node behind after a failed registerNode', async () => {
    const tried = cases.filter(([method]) => method === 'registerNode').map(([, args]) => args[0]);
    const paths = await registeredPaths();
    for (const address of tried) {
      assert.ok(!paths.includes(address), `${address} stayed registered`);
      if (typeof address === 'string') {
        await assert.rejects(env.client.call('read', address), Error, `${address} is still served`);
      }
    }
    // The address is free again for a registration that succeeds.
    const address = tried.find((a) => typeof a === 'string');
    await env.provider.registerNode(address, answering('second try'));
    try {
      assert.deepEqual(await env.client.call('read', address), { value: 'second try', type: 'string' });
    } finally {
      await env.provider.unregisterNode(address);
    }
  });

  it('rejects registerNode with the error of a throwing callbacks getter, and registers no node', async () => {
    const address = fresh('getter');
    const callbacks = {
      get onBrowse() {
        throw new RangeError('no browsing here');
      },
    };
    await assert.rejects(env.provider.registerNode(address, callbacks), { name: 'RangeError', message: 'no browsing here' });
    assert.ok(!(await registeredPaths()).includes(address));
  });
});

// A getter of the callbacks object runs JavaScript inside registerNode.
describe('callback getters', () => {
  it('cannot leave a node on a provider that they disposed', async () => {
    const cases = [
      { value: () => () => {}, ErrorClass: Error, message: kDisposed },
      { value: () => 5, ErrorClass: TypeError, message: invalid('providerNodeCallbacks') },
    ];
    for (const c of cases) {
      const system = new OrvaneSystem(env.ipcPath);
      await system.start(false);
      const provider = await system.createProvider('ipc://');
      await provider.start();
      const address = fresh('getter-stops');
      const callbacks = {
        get onRead() {
          system.stop();
          return c.value();
        },
      };
      await expectFailure(provider, 'registerNode', [address, callbacks], c.ErrorClass, c.message);
      await assert.rejects(env.client.call('read', address), Error);
    }
  });

  it('cannot unregister the node that the call is registering', async () => {
    const address = fresh('getter-unregisters');
    const callbacks = {
      get onRead() {
        env.provider.unregisterNode(address).catch(() => {});
        return (a, data, result) => result.setResult(0, 'kept');
      },
    };
    assert.equal((await env.provider.registerNode(address, callbacks)).text, 'OV_OK');
    try {
      assert.ok((await registeredPaths()).includes(address));
      assert.deepEqual(await env.client.call('read', address), { value: 'kept', type: 'string' });
    } finally {
      assert.equal((await env.provider.unregisterNode(address)).text, 'OV_OK');
    }
  });
});

describe('nodes', () => {
  it('lists the registered nodes and serves each with its own callbacks', async () => {
    const first = fresh('listed');
    const second = fresh('listed');
    await env.provider.registerNode(first, answering('one'));
    await env.provider.registerNode(second, answering('two'), 5000);
    const paths = await registeredPaths();
    assert.ok(paths.includes(first) && paths.includes(second));
    assert.deepEqual(await env.client.call('read', first), { value: 'one', type: 'string' });
    assert.deepEqual(await env.client.call('read', second), { value: 'two', type: 'string' });

    const unregistered = await env.provider.unregisterNode(first);
    assert.deepEqual(unregistered, { value: 0, text: 'OV_OK', isGood: true, isBad: false });
    assert.ok(Object.isFrozen(unregistered));
    assert.ok(!(await registeredPaths()).includes(first));
    await assert.rejects(env.client.call('read', first), Error);
    assert.deepEqual(await env.client.call('read', second), { value: 'two', type: 'string' });
    await env.provider.unregisterNode(second);
  });

  it('refuses a second registration of an address it holds, and keeps serving the first', async () => {
    const address = fresh('twice');
    const second = recorder();
    await env.provider.registerNode(address, answering('first'));
    try {
      await rejectsWith(env.provider.registerNode(address, { onRead: second.callback }), Error, 'OV_ALREADY_EXISTS');
      assert.deepEqual(await env.client.call('read', address), { value: 'first', type: 'string' });
      assert.equal(second.calls.length, 0);
    } finally {
      await env.provider.unregisterNode(address);
    }
    // Once unregistered, the address can be taken again.
    await env.provider.registerNode(address, answering('again'));
    assert.deepEqual(await env.client.call('read', address), { value: 'again', type: 'string' });
    await env.provider.unregisterNode(address);
  });

  it('leaves its nodes alone when asked to unregister an address it never registered', async () => {
    const address = fresh('kept');
    await env.provider.registerNode(address, answering('kept'));
    try {
      await env.provider.unregisterNode(fresh('never')).catch((error) => assert.match(error.message, /^OV_/));
      assert.ok((await registeredPaths()).includes(address));
      assert.deepEqual(await env.client.call('read', address), { value: 'kept', type: 'string' });
    } finally {
      await env.provider.unregisterNode(address);
    }
  });

  it("lists an address that another provider owns among its rejected paths", async () => {
    const owned = fresh('owned');
    const late = fresh('owned-before-start');
    await env.provider.registerNode(owned, answering('owner'));
    await env.provider.registerNode(late, answering('owner'));
    const other = await env.system.createProvider('ipc://');
    try {
      // Before start the registration is only recorded; start meets the owner.
      assert.equal((await other.registerNode(late, answering('intruder'))).text, 'OV_OK');
      await other.start();
      await rejectsWith(other.registerNode(owned, answering('intruder')), Error, 'OV_ALREADY_EXISTS');
      const rejected = await other.getRejectedNodePaths();
      assert.equal(rejected.type, 'arstring');
      assert.deepEqual([...rejected.value].sort(), [late, owned].sort());
      assert.ok(Object.isFrozen(rejected));
      assert.deepEqual(await env.provider.getRejectedNodePaths(), { value: [], type: 'arstring' });
      assert.deepEqual(await env.client.call('read', owned), { value: 'owner', type: 'string' });
      assert.deepEqual(await env.client.call('read', late), { value: 'owner', type: 'string' });
    } finally {
      await other.stop();
      await env.provider.unregisterNode(owned);
      await env.provider.unregisterNode(late);
    }
  });
});

describe('registrations made in a row', () => {
  // Called one after the other without awaiting: each Promise is settled
  // when its call returns, with the result it would have had awaited alone,
  // so the order of the calls is the order of the results.
  it('settle each with its own result before the call returns, in order', async () => {
    const owned = [fresh('row-owned'), fresh('row-owned')];
    for (const address of owned) await env.provider.registerNode(address, answering('owner'));
    const other = await env.system.createProvider('ipc://');
    await other.start();
    const free = [fresh('row'), fresh('row'), fresh('row')];
    const seenThis = new Set();
    const served = (value) => ({
      onRead(address, data, result) {
        seenThis.add(this);
        result.setResult(0, value);
      },
    });
    // What each call must give: a result object, or the error's message.
    const row = [
      { address: free[0], callbacks: served('a'), outcome: 'OV_OK' },
      { address: owned[0], callbacks: served('x'), outcome: 'OV_ALREADY_EXISTS' },
      { address: free[1], callbacks: served('b'), outcome: 'OV_OK' },
      { address: free[0], callbacks: served('again'), outcome: 'OV_ALREADY_EXISTS' },
      { address: owned[1], callbacks: served('y'), outcome: 'OV_ALREADY_EXISTS' },
      { address: free[2], callbacks: served('c'), outcome: 'OV_OK' },
    ];
    const order = [];
    try {
      const states = [];
      const promises = row.map(({ address, callbacks }, i) => {
        const promise = other.registerNode(address, callbacks);
        states.push(stateOf(promise));
        promise.then(() => order.push(i), () => order.push(i));
        return promise;
      });
      const unregistered = other.unregisterNode(free[2]);
      unregistered.then(() => order.push('unregister'));
      assert.deepEqual(await Promise.all(states), row.map((r) => (r.outcome === 'OV_OK' ? 'fulfilled' : 'rejected')));
      const outcomes = await Promise.allSettled(promises);
      assert.deepEqual(
        outcomes.map((o) => (o.status === 'fulfilled' ? o.value.text : o.reason.message)),
        row.map((r) => r.outcome),
      );
      for (const [i, o] of outcomes.entries()) {
        if (o.status === 'fulfilled') assert.deepEqual(o.value, { value: 0, text: 'OV_OK', isGood: true, isBad: false });
        else assert.equal(o.reason.code, row[i].outcome);
      }
      assert.deepEqual((await unregistered).text, 'OV_OK');
      assert.deepEqual(order, [...row.keys(), 'unregister']);
      assert.deepEqual([...(await other.getRejectedNodePaths()).value].sort(), [...owned].sort());
      assert.deepEqual(await registeredPaths(other), [free[0], free[1]].sort());
      assert.deepEqual(await env.client.call('read', free[0]), { value: 'a', type: 'string' });
      assert.deepEqual(await env.client.call('read', free[1]), { value: 'b', type: 'string' });
      assert.deepEqual(await env.client.call('read', owned[0]), { value: 'owner', type: 'string' });
      await assert.rejects(env.client.call('read', free[2]), Error);
      assert.deepEqual([...seenThis], [other]);
    } finally {
      await other.stop();
      for (const address of owned) await env.provider.unregisterNode(address);
    }
  });

  it('are done before a stop of their system, which then closes their nodes', async () => {
    const system = new OrvaneSystem(env.ipcPath);
    await system.start(false);
    const provider = await system.createProvider('ipc://');
    await provider.start();
    const addresses = [fresh('row-stop'), fresh('row-stop')];
    const order = [];
    const promises = addresses.map((address, i) => {
      const promise = provider.registerNode(address, answering(i));
      promise.then(() => order.push(i));
      return promise;
    });
    await system.stop().then(() => order.push('stop'));
    for (const promise of promises) assert.equal((await promise).text, 'OV_OK');
    assert.deepEqual(order, [0, 1, 'stop']);
    for (const address of addresses) await assert.rejects(env.client.call('read', address), Error);
  });
});

describe('types', () => {
  let bfbs;
  before(() => {
    const dir = path.join(env.ipcPath, 'schema');
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'point.fbs'), 'table Point { x: int; y: int; }\nroot_type Point;\n');
    execFileSync('flatc', ['--binary', '--schema', '-o', dir, path.join(dir, 'point.fbs')]);
    bfbs = path.join(dir, 'point.bfbs');
  });

  it('registers a type from a binary schema file and from a Buffer, readable at its address', async () => {
    const bytes = fs.readFileSync(bfbs);
    const cases = [
      { register: (address) => env.provider.registerType(address, bfbs) },
      { register: (address) => env.provider.registerTypeVariant(address, bytes) },
    ];
    for (const c of cases) {
      const address = fresh('types/point');
      const registered = await c.register(address);
      assert.equal(registered.isGood, true);
      const expected = { value: new Uint8Array(bytes), type: 'flatbuffers' };
      assert.deepEqual(await env.provider.getRegisteredType(address), expected);
      assert.deepEqual(await env.client.call('read', address), expected);

      assert.equal((await env.provider.unregisterType(address)).isGood, true);
      await assert.rejects(env.provider.getRegisteredType(address), Error);
      await assert.rejects(env.client.call('read', address), Error);
    }
  });

  it('rejects a schema file that cannot be read', async () => {
    const address = fresh('types/missing');
    await assert.rejects(env.provider.registerType(address, path.join(env.ipcPath, 'missing.bfbs')), (error) => {
      assert.equal(error.constructor.name, 'Error');
      assert.match(error.message, /^OV_[A-Z_]+$/);
      return true;
    });
    await assert.rejects(env.provider.getRegisteredType(address), Error);
  });
});

describe('connection', () => {
  it('reports its connection and a token of its own', async () => {
    assert.equal(env.provider.isConnected(), true);
    const token = env.provider.getAuthToken();
    assert.ok(Object.isFrozen(token));
    assert.equal(token.type, 'string');
    assert.ok(token.value.length >= 16, `token ${token.value}`);
    const other = await env.system.createProvider('ipc://');
    try {
      await other.start();
      assert.notEqual(other.getAuthToken().value, token.value);
    } finally {
      await other.stop();
    }
  });

  it('keeps its nodes across stop and start', async () => {
    const address = fresh('restart');
    await env.provider.registerNode(address, answering('back'));
    try {
      assert.equal((await env.provider.stop()).text, 'OV_OK');
      assert.equal(env.provider.isConnected(), false);
      assert.ok((await registeredPaths()).includes(address));
      await assert.rejects(env.client.call('read', address), Error);

      assert.equal((await env.provider.start()).text, 'OV_OK');
      await bounded(
        (async () => {
          while (!env.provider.isConnected()) await new Promise((resolve) => setTimeout(resolve, 10));
        })(),
        'reconnection',
      );
      assert.deepEqual(await env.client.call('read', address), { value: 'back', type: 'string' });
    } finally {
      await env.provider.unregisterNode(address);
    }
  });
});

describe('events', () => {
  // The event info is the middleware's; the module passes it on unread.
  const info = eventInfo({ address: 't60/events/served' });

  it('publishes while connected and reports the middleware code otherwise', async () => {
    await env.provider.registerNode('t60/events/served', answering(1));
    const cases = [[info, 21.5], [info, 5, 'int32'], [info, null], [new Uint8Array(info), 'text']];
    for (const args of cases) {
      const published = await env.provider.publishEvent(...args);
      assert.deepEqual(published, { value: 0, text: 'OV_OK', isGood: true, isBad: false }, `publishEvent(${args})`);
      assert.ok(Object.isFrozen(published));
    }
    const unstarted = await env.system.createProvider('ipc://');
    await unstarted.registerNode('t60/events/unstarted', answering(1));
    await rejectsWith(unstarted.publishEvent(eventInfo({ address: 't60/events/unstarted' }), 1), Error,
      'OV_CLIENT_NOT_CONNECTED');
    // What the broker would drop is refused whether connected or not.
    await rejectsWith(unstarted.publishEvent(info, 1), Error, 'OV_INVALID_ADDRESS');
    await rejectsWith(env.provider.publishEvent(Buffer.from('event info'), 1), Error, 'OV_INVALID_VALUE');
  });
});

describe('without a broker', () => {
  it('prepares what a broker will serve, while calls that need one now fail with OV_CLIENT_NOT_CONNECTED', async () => {
    const ipcPath = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'orvane-60-nobroker-'));
    const system = new OrvaneSystem(ipcPath);
    await system.start(false);
    let broker;
    try {
      const provider = await system.createProvider('ipc://');
      assert.equal((await provider.start()).text, 'OV_OK');
      assert.equal((await provider.registerNode('later/x', answering('served later'))).text, 'OV_OK');
      assert.equal(provider.isConnected(), false);
      await rejectsWith(provider.publishEvent(eventInfo({ address: 'later/x' }), 1), Error, 'OV_CLIENT_NOT_CONNECTED');
      const client = await system.createClient('ipc://');
      assert.equal(client.isConnected(), false);
      await rejectsWith(client.bulkRead(['later/x']), Error, 'OV_CLIENT_NOT_CONNECTED');
      await rejectsWith(client.createSubscription(subscriptionProperties({ id: 'later' }), () => {}), Error,
        'OV_CLIENT_NOT_CONNECTED');
      // A broker appears: the provider connects and registers by itself.
      broker = await startBroker({ ipcPath, memory: [] });
      await bounded((async () => {
        while (!provider.isConnected()) await new Promise((resolve) => setTimeout(resolve, 20));
      })(), 'the provider connecting');
      const remote = await startClient(ipcPath);
      try {
        assert.deepEqual(await remote.call('read', 'later/x'), { value: 'served later', type: 'string' });
      } finally {
        await remote.close();
      }
    } finally {
      await system.stop();
      if (broker) await broker.stop();
    }
  });
});

describe('a provider the script dropped', () => {
  it('keeps serving while it is started and has nodes, as an open server does', async () => {
    const address = fresh('dropped');
    await (async () => {
      const provider = await env.system.createProvider('ipc://');
      await provider.start();
      await provider.registerNode(address, answering('still here'));
    })();
    for (let i = 0; i < 5; i++) {
      global.gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
    assert.deepEqual(await env.client.call('read', address), { value: 'still here', type: 'string' });
  });
});

describe('disposal by OrvaneSystem.stop()', () => {
  it('makes every method report the disposed state after its argument checks', async () => {
    const system = new OrvaneSystem(env.ipcPath);
    await system.start(false);
    const provider = await system.createProvider('ipc://');
    await provider.start();
    const address = fresh('disposed');
    await provider.registerNode(address, answering('soon gone'));
    assert.deepEqual(await env.client.call('read', address), { value: 'soon gone', type: 'string' });

    await system.stop();
    await assert.rejects(env.client.call('read', address), Error);

    const buffer = Buffer.from([1, 2, 3, 4]);
    const disposedCalls = {
      isConnected: [],
      getAuthToken: [],
      publishEvent: [buffer, 1],
      getRegisteredNodePaths: [],
      getRejectedNodePaths: [],
      getRegisteredType: ['a'],
      registerType: ['a', 'b.bfbs'],
      registerTypeVariant: ['a', buffer],
      unregisterType: ['a'],
      registerNode: ['a', {}, '10'],
      unregisterNode: [address],
      start: [],
      stop: [],
    };
    assert.deepEqual(Object.keys(disposedCalls), kMethods);
    for (const [method, args] of Object.entries(disposedCalls)) {
      await expectFailure(provider, method, args, Error, kDisposed);
    }
    const argumentFirst = [
      ['isConnected', [1], count0],
      ['publishEvent', ['x', 1], invalid('eventInfoFlatbuffers')],
      ['registerNode', ['a', null], invalid('providerNodeCallbacks')],
      ['unregisterNode', [5], invalid('address')],
    ];
    for (const [method, args, message] of argumentFirst) {
      await expectFailure(provider, method, args, TypeError, message);
    }
  });
});
