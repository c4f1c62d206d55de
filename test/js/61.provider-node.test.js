'use strict';
// Requests to a provider's nodes reaching JavaScript callbacks, and their
// answers reaching the client. The provider runs on this thread, the client
// in a worker (fixtures/provider-client.js).

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { ProviderNodeResult } = require('../..');
const { startProviderSystem, recorder, collector, bounded } = require('./fixtures/provider-system');
const { messages, throwsWith } = require('./fixtures/expect');

const { count23, invalid, invalidAs } = messages;

const OV_OK_NO_CONTENT = 1;
const OV_TYPE_MISMATCH = 0x80010006;
const kLongTimeout = 10000;

let env;
let serial = 0;
const fresh = (name) => `t61/${name}/${++serial}`;

before(async () => {
  env = await startProviderSystem('61');
});
after(async () => {
  await env?.cleanup();
});

const okResult = (value, text) => ({ value, text, isGood: true, isBad: false });

describe('each callback', () => {
  // request: the client call; data: the second argument of a callback that
  // receives request data; answer: the setResult arguments; outcome: what the
  // client's call resolves with.
  const cases = [
    {
      property: 'onCreate',
      request: (a) => ['create', a, 5, 'int32'],
      data: { value: 5, type: 'int32' },
      answer: [0, 'made', 'string'],
      outcome: { value: 'made', type: 'string' },
    },
    {
      property: 'onRead',
      label: 'without data',
      request: (a) => ['read', a],
      data: { value: null, type: 'unknown' },
      answer: [0, 42, 'int32'],
      outcome: { value: 42, type: 'int32' },
    },
    {
      property: 'onRead',
      label: 'with data',
      request: (a) => ['read', a, 'filter', 'string'],
      data: { value: 'filter', type: 'string' },
      answer: [0, [1.5, 2.5]],
      outcome: { value: new Float64Array([1.5, 2.5]), type: 'ardouble' },
    },
    {
      property: 'onWrite',
      request: (a) => ['write', a, 7.5],
      data: { value: 7.5, type: 'double' },
      answer: [OV_OK_NO_CONTENT, null],
      outcome: okResult(OV_OK_NO_CONTENT, 'OV_OK_NO_CONTENT'),
    },
    {
      property: 'onRemove',
      request: (a) => ['remove', a],
      answer: [0, null],
      outcome: okResult(0, 'OV_OK'),
    },
    {
      property: 'onBrowse',
      request: (a) => ['browse', a],
      answer: [0, ['x', 'y']],
      outcome: { value: ['x', 'y'], type: 'arstring' },
    },
    {
      property: 'onMetadata',
      request: (a) => ['readMetadata', a],
      answer: [0, 'meta', 'string'],
      outcome: { value: 'meta', type: 'string' },
    },
  ];

  for (const c of cases) {
    it(`${c.property} ${c.label ?? ''}: arguments, this, and the answer reaching the client`, async () => {
      const address = fresh(c.property);
      const returned = [];
      const rec = recorder((result) => returned.push(result.setResult(...c.answer)));
      await env.provider.registerNode(address, { [c.property]: rec.callback }, kLongTimeout);
      try {
        const outcome = await env.client.call(...c.request(address));
        const [{ self, args }] = await rec.called();
        assert.equal(self, env.provider);
        assert.equal(args.length, c.data ? 3 : 2);
        assert.equal(args[0], address);
        if (c.data) {
          assert.deepEqual(args[1], c.data);
          assert.ok(Object.isFrozen(args[1]));
        }
        const result = args[args.length - 1];
        assert.ok(result instanceof ProviderNodeResult);
        assert.ok(Object.isFrozen(result));
        assert.deepEqual(rec.errors, []);
        assert.deepEqual(returned, [null]);
        assert.deepEqual(outcome, c.outcome);
        assert.equal(rec.calls.length, 1);
      } finally {
        await env.provider.unregisterNode(address);
      }
    });
  }
});

describe('callback objects', () => {
  const answerRead = (result) => result.setResult(0, 'served');

  it('answers OV_UNSUPPORTED for every operation without a callback, calling no JavaScript', async () => {
    const rec = recorder(answerRead);
    const cases = [
      { callbacks: { onRead: rec.callback }, request: (a) => ['write', a, 1] },
      { callbacks: { onRead: rec.callback }, request: (a) => ['create', a, 1] },
      { callbacks: { onRead: rec.callback }, request: (a) => ['remove', a] },
      { callbacks: { onRead: null, onWrite: undefined }, request: (a) => ['read', a] },
      { callbacks: { onread: rec.callback, read: rec.callback }, request: (a) => ['read', a] },
      { callbacks: {}, request: (a) => ['write', a, 1] },
    ];
    for (const c of cases) {
      const address = fresh('unsupported');
      await env.provider.registerNode(address, c.callbacks);
      try {
        await assert.rejects(env.client.call(...c.request(address)), { message: 'OV_UNSUPPORTED' });
      } finally {
        await env.provider.unregisterNode(address);
      }
    }
    assert.equal(rec.calls.length, 0);
  });

  it('accepts a function with callback properties, and inherited properties', async () => {
    const rec = recorder(answerRead);
    const asFunction = Object.assign(function callbacks() {}, { onRead: rec.callback });
    const inherited = Object.create({ onRead: rec.callback });
    for (const callbacks of [asFunction, inherited]) {
      const address = fresh('shapes');
      await env.provider.registerNode(address, callbacks);
      try {
        assert.deepEqual(await env.client.call('read', address), { value: 'served', type: 'string' });
      } finally {
        await env.provider.unregisterNode(address);
      }
    }
    assert.equal(rec.calls.length, 2);
  });

  // Nodes registered one after another with one callbacks object, changed
  // between some of the registrations: each node keeps the functions it was
  // given, whichever of its neighbours go.
  it('keeps each node on the functions it was registered with, when nodes share or change them', async () => {
    const reading = (value) => (address, data, result) => result.setResult(0, value);
    const writing = (address, data, result) => result.setResult(0, null);
    const f = reading('f');
    const g = reading('g');
    const shared = { onRead: f };
    const steps = [
      { name: 'first', change: () => {}, read: 'f', write: 'OV_UNSUPPORTED' },
      { name: 'same object', change: () => {}, read: 'f', write: 'OV_UNSUPPORTED' },
      { name: 'another object, same function', change: () => {}, callbacks: () => ({ onRead: f }), read: 'f', write: 'OV_UNSUPPORTED' },
      { name: 'onRead changed', change: () => { shared.onRead = g; }, read: 'g', write: 'OV_UNSUPPORTED' },
      { name: 'onWrite added', change: () => { shared.onWrite = writing; }, read: 'g', write: 'OV_OK' },
      { name: 'onRead back to the first', change: () => { shared.onRead = f; }, read: 'f', write: 'OV_OK' },
    ];
    const addresses = steps.map(() => fresh('shared'));
    try {
      for (const [i, step] of steps.entries()) {
        step.change();
        await env.provider.registerNode(addresses[i], step.callbacks ? step.callbacks() : shared);
      }
      // The first node goes: the others must not lose what they shared with it.
      await env.provider.unregisterNode(addresses[0]);
      for (const [i, step] of steps.entries()) {
        if (i === 0) continue;
        assert.deepEqual(await env.client.call('read', addresses[i]), { value: step.read, type: 'string' }, step.name);
        const written = await env.client.call('write', addresses[i], 7).then(() => 'OV_OK', (e) => e.message);
        assert.equal(written, step.write, step.name);
      }
    } finally {
      for (const address of addresses.slice(1)) await env.provider.unregisterNode(address);
    }
  });

  it('reads each callback once, at registration', async () => {
    const rec = recorder(answerRead);
    let reads = 0;
    const callbacks = {
      get onRead() {
        reads += 1;
        return rec.callback;
      },
    };
    const address = fresh('once');
    await env.provider.registerNode(address, callbacks);
    try {
      callbacks.onWrite = () => assert.fail('added after registration');
      await env.client.call('read', address);
      await env.client.call('read', address);
      await assert.rejects(env.client.call('write', address, 1), { message: 'OV_UNSUPPORTED' });
      assert.equal(reads, 1);
      assert.equal(rec.calls.length, 2);
    } finally {
      await env.provider.unregisterNode(address);
    }
  });
});

describe('setResult', () => {
  // Serves one read with `answer(result)`; settles with the client's value or
  // error once the callback's own assertions have passed.
  async function serveRead(answer, timeout = kLongTimeout) {
    const address = fresh('answer');
    const rec = recorder(answer);
    await env.provider.registerNode(address, { onRead: rec.callback }, timeout);
    let settled;
    try {
      settled = { value: await env.client.call('read', address) };
    } catch (error) {
      settled = { error };
    } finally {
      await env.provider.unregisterNode(address);
    }
    if (rec.errors.length > 0) throw rec.errors[0];
    assert.equal(rec.calls.length, 1);
    return settled;
  }

  it('hands code, value and type to the client', async () => {
    const cases = [
      { args: [0, 42], outcome: { value: 42, type: 'double' } },
      { args: [0, 42, 'int32'], outcome: { value: 42, type: 'int32' } },
      { args: [0, 42, 'unknown'], outcome: { value: 42, type: 'double' } },
      { args: [0, 2n ** 64n - 1n, 'uint64'], outcome: { value: 18446744073709551615n, type: 'uint64' } },
      { args: [0, 'text'], outcome: { value: 'text', type: 'string' } },
      { args: [0, new Uint8Array([1, 2, 3])], outcome: { value: new Uint8Array([1, 2, 3]), type: 'aruint8' } },
      { args: [OV_OK_NO_CONTENT, true], outcome: { value: true, type: 'bool8' } },
      { args: [OV_TYPE_MISMATCH, null], error: 'OV_TYPE_MISMATCH' },
      { args: [2147483649, undefined], error: 'OV_FAILED' },
      { args: [-2147483647, 1], error: 'OV_FAILED' },
    ];
    for (const c of cases) {
      const settled = await serveRead((result) => assert.equal(result.setResult(...c.args), null));
      if (c.error) {
        assert.ok(settled.error instanceof Error, `setResult(${c.args}) should fail the read`);
        assert.equal(settled.error.message, c.error);
      } else {
        assert.deepEqual(settled, { value: c.outcome }, `setResult(${c.args})`);
      }
    }
  });

  it('answers OV_FAILED before it throws for a bad argument, and ignores the calls after', async () => {
    const cases = [
      { args: [], message: count23 },
      { args: [0], message: count23 },
      { args: [0, 1, 'int32', 4], message: count23 },
      { args: ['0', 1], message: invalid('result') },
      { args: [0, 42, 5], message: invalid('type') },
      { args: [0, 42, undefined], message: invalid('type') },
      // A name that names no type is a mistake, not a request for inference.
      ...['nonsense', 'Double', 'int32 ', ''].map((type) => ({ args: [0, 1, type], message: invalid('type') })),
      { args: [0, {}], message: invalidAs('value', 'OV_UNSUPPORTED') },
      { args: [0, 300, 'int8'], message: invalidAs('value', 'OV_LIMIT_MAX') },
    ];
    for (const c of cases) {
      const settled = await serveRead((result) => {
        throwsWith(() => result.setResult(...c.args), TypeError, c.message);
        assert.equal(result.setResult(0, 1), null);
        throwsWith(() => result.setResult('again', 1), TypeError, invalid('result'));
      });
      assert.equal(settled.error?.message, 'OV_FAILED', `setResult(${c.args})`);
    }
  });

  it('lets the exception of a value getter reach the callback as it is, and answers OV_FAILED', async () => {
    // An array whose element `at` is a getter that throws.
    const throwingAt = (elements, at) => {
      const array = elements.slice();
      Object.defineProperty(array, at, {
        get() {
          throw new RangeError(`getter ${at}`);
        },
      });
      return array;
    };
    const cases = [
      { value: throwingAt([1, 2, 3], 1), type: 'arint32' },
      { value: throwingAt([1, 2, 3], 2) },
      { value: throwingAt([1, 2], 0) },
      { value: throwingAt(['a', 'b'], 1), type: 'arstring' },
      { value: throwingAt([true, false], 1), type: 'arbool8' },
      { value: throwingAt([1n, 2n], 1), type: 'arint64' },
    ];
    for (const c of cases) {
      const args = c.type === undefined ? [0, c.value] : [0, c.value, c.type];
      const label = `setResult(0, [${c.value.length} elements], ${c.type})`;
      const settled = await serveRead((result) => {
        const isGetterError = (error) => error instanceof RangeError && /^getter /.test(error.message);
        assert.throws(() => result.setResult(...args), isGetterError, label);
        // Answered already: a later good call changes nothing.
        assert.equal(result.setResult(0, 1), null);
      });
      assert.equal(settled.error?.message, 'OV_FAILED', label);
    }
  });

  it('answers once, with the first good call', async () => {
    const settled = await serveRead((result) => {
      assert.equal(result.setResult(0, 1), null);
      assert.equal(result.setResult(0, 2), null);
    });
    assert.deepEqual(settled, { value: { value: 1, type: 'double' } });
  });

  it('answers seconds after the callback returned', async () => {
    const settled = await serveRead((result) => {
      setTimeout(() => result.setResult(0, 'late'), 1200);
    });
    assert.deepEqual(settled, { value: { value: 'late', type: 'string' } });
  });

  it('leaves an unanswered request to the node timeout', async () => {
    const kept = [];
    const settled = await serveRead((result) => kept.push(result), 200);
    assert.equal(settled.error?.message, 'OV_TIMEOUT');
    assert.equal(kept.length, 1);
    assert.equal(kept[0].setResult(0, 'too late'), null);
  });

  it('answers OV_FAILED for a result that is collected unanswered', async () => {
    const gc = collector();
    const address = fresh('collected');
    let calls = 0;
    await env.provider.registerNode(
      address,
      {
        onRead() {
          calls += 1; // the result is dropped here
        },
      },
      kLongTimeout,
    );
    try {
      let settled = false;
      const outcome = env.client.call('read', address);
      outcome.catch(() => {}).finally(() => (settled = true));
      await bounded(
        (async () => {
          while (!settled) {
            gc();
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
        })(),
        'collection of the unanswered result',
      );
      await assert.rejects(outcome, { message: 'OV_FAILED' });
      assert.equal(calls, 1);
    } finally {
      await env.provider.unregisterNode(address);
    }
  });
});

describe('queued requests', () => {
  it('delivers two requests in order, each with its own result', async () => {
    const address = fresh('queue');
    const rec = recorder();
    await env.provider.registerNode(`${address}/**`, { onRead: rec.callback }, kLongTimeout);
    try {
      const outcome = env.client.call('bulkRead', [`${address}/a`, `${address}/b`]);
      const calls = await rec.called(2);
      assert.deepEqual(
        calls.map(({ args }) => args[0]),
        [`${address}/a`, `${address}/b`],
      );
      const [first, second] = calls.map(({ args }) => args[2]);
      assert.notEqual(first, second);
      second.setResult(0, 'B');
      first.setResult(0, 'A');
      const entries = await outcome;
      assert.deepEqual(
        entries.map((e) => [e.address, e.value, e.result.text]),
        [
          [`${address}/a`, 'A', 'OV_OK'],
          [`${address}/b`, 'B', 'OV_OK'],
        ],
      );
    } finally {
      await env.provider.unregisterNode(`${address}/**`);
    }
  });

  // The answers to a bulk request given in one turn travel together; the
  // ones given in a microtask of that turn and in a later turn must arrive
  // as well, each in its own entry.
  it('answers every entry of a large bulk, at once, in a microtask and in a later turn', async () => {
    const address = fresh('bulk-turns');
    const count = 300;
    const answerings = [
      (result, i) => result.setResult(0, i, 'int32'),
      (result, i) => queueMicrotask(() => result.setResult(0, i, 'int32')),
      (result, i) => setTimeout(() => result.setResult(0, i, 'int32'), 20),
    ];
    await env.provider.registerNode(`${address}/**`, {
      onRead(a, data, result) {
        const i = Number(a.slice(address.length + 1));
        answerings[i % answerings.length](result, i);
      },
    }, kLongTimeout);
    try {
      const addresses = Array.from({ length: count }, (_, i) => `${address}/${i}`);
      const entries = await bounded(env.client.call('bulkRead', addresses), 'the bulk read');
      assert.equal(entries.length, count);
      assert.deepEqual(entries.filter((e, i) => e.value !== i || e.result.text !== 'OV_OK' || e.address !== addresses[i]), []);
    } finally {
      await env.provider.unregisterNode(`${address}/**`);
    }
  });

  it('answers a delivered request after its node was unregistered', async () => {
    const address = fresh('after-unregister');
    const rec = recorder();
    await env.provider.registerNode(address, { onRead: rec.callback }, kLongTimeout);
    const outcome = env.client.call('read', address);
    const [{ args }] = await rec.called();
    assert.equal((await env.provider.unregisterNode(address)).text, 'OV_OK');
    assert.equal(args[2].setResult(0, 'still here'), null);
    assert.deepEqual(await outcome, { value: 'still here', type: 'string' });
  });

  it('takes a fraction of a millisecond as a whole millisecond, not as 0 (the default of 10 s)', async () => {
    const client = await env.system.createClient('ipc://');
    const address = fresh('fraction-timeout');
    await env.provider.registerNode(address, { onRead() {} }, 0.5);
    const started = Date.now();
    await assert.rejects(client.read(address), { message: 'OV_TIMEOUT' });
    assert.ok(Date.now() - started < 5000, `the read waited ${Date.now() - started} ms`);
    await env.provider.unregisterNode(address);
  });

  it('still delivers requests that were queued when the node was unregistered', async () => {
    // A read from this thread blocks it: the request waits in the queue until
    // the node's timeout ends the read, and is then still undelivered when
    // unregisterNode releases the callback.
    const client = await env.system.createClient('ipc://');
    const address = fresh('queued-unregister');
    const rec = recorder();
    await env.provider.registerNode(address, { onRead: rec.callback }, 200);
    const read = client.read(address);
    const unregistered = env.provider.unregisterNode(address);
    assert.equal(rec.calls.length, 0);
    await assert.rejects(read, { message: 'OV_TIMEOUT' });
    assert.equal((await unregistered).text, 'OV_OK');
    const [{ args }] = await rec.called();
    assert.deepEqual(args.slice(0, 2), [address, { value: null, type: 'unknown' }]);
    assert.equal(args[2].setResult(0, 'late'), null);
  });

  it('holds requests that reach a node before its callbacks are attached', async () => {
    // The worker reads each node as soon as the broker owns it, which is
    // before registerNode has attached the callbacks on this thread.
    const prefix = fresh('early');
    const count = 300;
    const addresses = Array.from({ length: count }, (_, i) => `${prefix}/n${i}`);
    const outcome = env.client.readEach(addresses, 100);
    try {
      for (let i = 0; i < count; i++) {
        // Every callback: "onRead" is attached after four others, which
        // widens the moment in which a request finds it missing.
        const unused = (...args) => args[args.length - 1].setResult(0x80010002, null);
        const callbacks = { onCreate: unused, onRemove: unused, onBrowse: unused, onMetadata: unused, onWrite: unused };
        callbacks.onRead = (address, data, result) => result.setResult(0, i, 'int32');
        await env.provider.registerNode(addresses[i], callbacks);
        // Back to the event loop, where the callbacks answer, long enough for
        // the reader to be at the next address, waiting for it to exist.
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
      const { values, failures } = await outcome;
      // Entries that came before the registration are OV_INVALID_ADDRESS;
      // none may find the node without its callbacks.
      assert.deepEqual(failures.filter((text) => text !== 'OV_INVALID_ADDRESS'), []);
      assert.deepEqual(values, addresses.map((_, i) => i));
    } finally {
      for (const address of addresses) await env.provider.unregisterNode(address);
    }
  });
});

describe('many nodes', () => {
  // Each thread-safe function is an async resource and a libuv handle that
  // the loop visits at every wake-up: a provider with thousands of nodes
  // must not make one per node, let alone one per callback.
  it('share one event-loop handle per provider, each node still reaching its own callbacks with the provider as this', async () => {
    const prefix = fresh('many');
    const count = 200;
    const created = [];
    const hook = asyncHooks.createHook({
      init(id, type) {
        if (type !== 'PROMISE') created.push(type);
      },
    });
    const addresses = Array.from({ length: count }, (_, i) => `${prefix}/n${i}`);
    const seenThis = new Set();
    const unused = (...args) => args[args.length - 1].setResult(0x80010002, null);
    hook.enable();
    try {
      for (const [i, address] of addresses.entries()) {
        await env.provider.registerNode(address, {
          onCreate: unused,
          onRemove: unused,
          onBrowse: unused,
          onMetadata: unused,
          onWrite: unused,
          onRead(a, data, result) {
            seenThis.add(this);
            result.setResult(0, a === address ? i : -1, 'int32');
          },
        });
      }
    } finally {
      hook.disable();
    }
    try {
      assert.ok(created.length <= 1, `registering ${count} nodes created ${created.length} resources: ${[...new Set(created)]}`);
      const entries = await bounded(env.client.call('bulkRead', addresses), 'the bulk read');
      assert.deepEqual(
        entries.filter((e, i) => e.value !== i || e.result.text !== 'OV_OK'),
        [],
      );
      assert.deepEqual([...seenThis], [env.provider]);
    } finally {
      for (const address of addresses) await env.provider.unregisterNode(address);
    }
  });

  // The diagnostic report walks the loop's libuv handles, so it also sees
  // handles that no async hook reports. Registering must add at most the
  // provider's one active handle, and unregistering every node must end it,
  // or the loop would stay alive for a provider with nothing left to serve.
  it('add at most one libuv handle for a thousand registrations, and none once all are unregistered', async () => {
    const prefix = fresh('handles');
    const addresses = Array.from({ length: 1000 }, (_, i) => `${prefix}/n${i}`);
    const before = await loopHandleCount();
    try {
      for (const [i, address] of addresses.entries()) {
        await env.provider.registerNode(address, { onRead: (a, data, result) => result.setResult(0, i, 'int32') });
      }
      const registered = await loopHandleCount();
      assert.ok(registered - before <= 1, `1000 registrations added ${registered - before} libuv handles`);
      const entries = await bounded(env.client.call('bulkRead', addresses), 'the bulk read');
      assert.deepEqual(entries.filter((e, i) => e.value !== i || e.result.text !== 'OV_OK'), []);
    } finally {
      for (const address of addresses) await env.provider.unregisterNode(address);
    }
    // A released thread-safe function closes its handle on a later turn.
    await new Promise((resolve) => setImmediate(resolve));

    assert.equal(await loopHandleCount(), before);
  });
});

// Active async handles, the kind a thread-safe function or any other wake-up
// from another thread needs (timers and immediates come and go with the test
// runner). A released function closes its handle on the loop's next turn.
async function loopHandleCount() {
  await new Promise((resolve) => setImmediate(resolve));
  return process.report.getReport().libuv.filter((handle) => handle.type === 'async' && handle.is_active).length;
}
