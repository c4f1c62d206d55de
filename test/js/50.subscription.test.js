'use strict';
// Client.createSubscription and the Subscription methods: argument checks
// with their exact messages, the closed state, identifiers, and the
// broker's limits per client, against a broker with a memory provider in
// another process.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { startBroker, connect, withBrokerClient } = require('./fixtures/broker');
const { rejectsWith, throwsWith } = require('./fixtures/expect');
const { notifications } = require('./fixtures/notifications');
const { subscriptionProperties } = require('../../schemas');

const DISPOSED = 'object already disposed and unusable';
const OK = { value: 0, text: 'OV_OK', isGood: true, isBad: false };

let broker;
let client;
let nextId = 1;
const props = (options = {}) => subscriptionProperties({ id: `api-${nextId++}`, ...options });

withBrokerClient((ready) => ({ broker, client } = ready));

test('createSubscription checks its arguments before anything else', async () => {
  const cases = [
    [[Buffer.alloc(0), () => {}], TypeError, "argument 'subscriptionPropertiesFlatbuffers' validation failed"],
    [['props', () => {}], TypeError, "argument 'subscriptionPropertiesFlatbuffers' invalid"],
    [[Buffer.alloc(8), 1], TypeError, "argument 'callback' invalid"],
    [[props()], TypeError, 'exactly 2 argument(s) expected'],
  ];
  for (const [args, ErrorClass, message] of cases) {
    await rejectsWith(client.createSubscription(...args), ErrorClass, message);
  }
});

test('getId gives the identifier of the properties, cut at its first NUL', async () => {
  const plain = await client.createSubscription(subscriptionProperties({ id: 'dash board' }), () => {});
  const cut = await client.createSubscription(subscriptionProperties({ id: 'abc\0def' }), () => {});
  assert.equal(plain.getId(), 'dash board');
  assert.equal(cut.getId(), 'abc');
  throwsWith(() => plain.getId(1), TypeError, 'exactly 0 argument(s) expected');
  await plain.unsubscribeAll();
  await cut.unsubscribeAll();
});

test('address lists are checked with the message of each method', async () => {
  const subscription = await client.createSubscription(props(), () => {});
  const cases = [
    ['subscribeMulti', [[1]], TypeError, 'OV_TYPE_MISMATCH'],
    ['modify', [['a', 2]], TypeError, 'OV_TYPE_MISMATCH'],
    ['unsubscribeMulti', [[1]], TypeError, "argument 'addresses' invalid"],
    ['subscribeMulti', ['a'], TypeError, "argument 'addresses' invalid"],
    ['subscribe', [1], TypeError, "argument 'address' invalid"],
    ['unsubscribe', [], TypeError, 'exactly 1 argument(s) expected'],
    ['unsubscribeAll', [1], TypeError, 'exactly 0 argument(s) expected'],
  ];
  for (const [method, args, ErrorClass, message] of cases) {
    await rejectsWith(subscription[method](...args), ErrorClass, message);
  }
  for (const method of ['subscribeMulti', 'modify', 'unsubscribeMulti']) {
    assert.deepEqual(await subscription[method]([]), OK, method);
  }
  await subscription.unsubscribeAll();
});

test('a closed subscription reports itself disposed after its argument checks', async () => {
  const subscription = await client.createSubscription(props(), () => {});
  assert.deepEqual(await subscription.unsubscribeAll(), OK);
  throwsWith(() => subscription.getId(), Error, DISPOSED);
  throwsWith(() => subscription.getId(1), TypeError, 'exactly 0 argument(s) expected');
  await rejectsWith(subscription.subscribe('mem/x'), Error, DISPOSED);
  await rejectsWith(subscription.subscribe(1), TypeError, "argument 'address' invalid");
  await rejectsWith(subscription.subscribeMulti(['mem/x']), Error, DISPOSED);
  await rejectsWith(subscription.unsubscribeAll(), Error, DISPOSED);
});

test('an identifier in use is refused and the subscription holding it keeps working', async () => {
  const notes = notifications();
  const holder = await client.createSubscription(subscriptionProperties({ id: 'shared', publishIntervalMs: 10 }),
    notes.callback);
  await rejectsWith(client.createSubscription(subscriptionProperties({ id: 'shared' }), () => {}), Error,
    'OV_ALREADY_EXISTS');
  await client.create('mem/shared', 1);
  await holder.subscribe('mem/shared');
  await client.write('mem/shared', 2);
  await notes.waitFor((n) => n.value === 2);
  assert.equal(holder.getId(), 'shared');
  await holder.unsubscribeAll();
});

test('stopping the system closes every subscription of its clients', async () => {
  const own = await connect(broker.ipcPath);
  const subscriptions = [
    await own.client.createSubscription(props(), () => {}),
    await own.client.createSubscription(props(), () => {}),
  ];
  await subscriptions[0].subscribe('mem/a');
  await own.system.stop();
  for (const subscription of subscriptions) {
    throwsWith(() => subscription.getId(), Error, DISPOSED);
    await rejectsWith(subscription.modify([]), Error, DISPOSED);
    await rejectsWith(subscription.unsubscribeAll(), Error, DISPOSED);
  }
});

test('middleware failures reject subscribeMulti with an Error and unsubscribeMulti with a TypeError', async () => {
  const lonely = await startBroker();
  const own = await connect(lonely.ipcPath);
  try {
    const subscription = await own.client.createSubscription(props(), () => {});
    await lonely.stop();
    await rejectsWith(subscription.subscribeMulti(['mem/a']), Error, 'OV_CLIENT_NOT_CONNECTED');
    await rejectsWith(subscription.unsubscribeMulti(['mem/a']), TypeError, 'OV_CLIENT_NOT_CONNECTED');
    await rejectsWith(subscription.subscribe('mem/a'), Error, 'OV_CLIENT_NOT_CONNECTED');
    // The subscription is gone with the broker: closing it still succeeds.
    assert.deepEqual(await subscription.unsubscribeAll(), OK);
  } finally {
    await own.system.stop();
  }
});

test("beyond the broker's limits per client a subscription or its addresses are refused with OV_LIMIT_MAX", async () => {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-limits-'));
  fs.writeFileSync(path.join(ipcPath, 'broker.conf'), 'subscriptions-per-client = 2\naddresses-per-client = 3\n',
    { mode: 0o600 });
  const limited = await startBroker({ ipcPath });
  const own = await connect(limited.ipcPath);
  try {
    const first = await own.client.createSubscription(props(), () => {});
    const second = await own.client.createSubscription(props(), () => {});
    await rejectsWith(own.client.createSubscription(props(), () => {}), Error, 'OV_LIMIT_MAX');
    assert.deepEqual(await first.subscribeMulti(['mem/a', 'mem/b']), OK);
    const cases = [
      ['subscribeMulti', ['mem/c', 'mem/d']],
      ['modify', ['mem/a', 'mem/b', 'mem/c', 'mem/d']],
    ];
    for (const [method, addresses] of cases) await rejectsWith(first[method](addresses), Error, 'OV_LIMIT_MAX');
    assert.deepEqual(await second.subscribe('mem/c'), OK);
    await rejectsWith(second.subscribe('mem/d'), Error, 'OV_LIMIT_MAX');
    // What a closed subscription held is free again.
    await first.unsubscribeAll();
    const third = await own.client.createSubscription(props(), () => {});
    assert.deepEqual(await third.subscribeMulti(['mem/a', 'mem/b']), OK);
  } finally {
    await own.system.stop();
    await limited.stop();
  }
});
