'use strict';
// Notifications end to end: values written by another client reach the
// callback, batches become one call per item in order, the callback's
// `this` and frozen arguments, dead band, queue limits with their discard
// counts, nothing after unsubscribeAll, and subscriptions that come back by
// themselves after a broker restart. The memory provider runs in the
// orvane-broker process.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBroker, connect } = require('./fixtures/broker');
const { notifications } = require('./fixtures/notifications');
const { subscriptionProperties } = require('../../schemas');

let broker;
let system;
let client;
let writer;
let writerSystem;
let nextId = 1;
const props = (options = {}) => subscriptionProperties({ id: `notify-${nextId++}`, publishIntervalMs: 10, ...options });
const isValue = (value) => (n) => n.info.kind === 'dataChange' && n.value === value;

before(async () => {
  broker = await startBroker();
  ({ system, client } = await connect(broker.ipcPath));
  // Another client of another system: what it writes reaches our subscriptions.
  ({ system: writerSystem, client: writer } = await connect(broker.ipcPath));
});

after(async () => {
  if (system) await system.stop();
  if (writerSystem) await writerSystem.stop();
  if (broker) await broker.stop();
});

test('the current value comes first, then what another client writes', async () => {
  await writer.create('mem/first', 'hello');
  const notes = notifications();
  const subscription = await client.createSubscription(props(), notes.callback);
  await subscription.subscribe('mem/first');
  const [initial] = await notes.waitFor(isValue('hello'));
  assert.deepEqual(initial.result, { value: 0, text: 'OV_OK', isGood: true, isBad: false });
  assert.equal(initial.item.type, 'string');
  assert.equal(initial.info.address, 'mem/first');
  await writer.write('mem/first', 'world');
  const [written] = await notes.waitFor(isValue('world'));
  assert.equal(written.info.sequenceNumber, initial.info.sequenceNumber + 1n);
  await subscription.unsubscribeAll();
});

test('one batch of three items gives three calls in item order, each with its own result object', async () => {
  const addresses = ['mem/batch/c', 'mem/batch/a', 'mem/batch/b'];
  for (const address of addresses) await writer.create(address, 0);
  const notes = notifications();
  const subscription = await client.createSubscription(props({ publishIntervalMs: 300 }), notes.callback);
  await subscription.subscribeMulti(addresses);
  await notes.waitFor((n) => n.info.kind === 'dataChange', { count: 3 });
  const before = notes.calls.length;
  // Written within one publish interval: one batch, in the order of the changes.
  for (const [i, address] of addresses.entries()) await writer.write(address, i + 1);
  const batch = await notes.waitFor((n) => n.info.kind === 'dataChange', { count: 3, from: before });
  assert.deepEqual(batch.map((n) => [n.info.address, n.value]), [[addresses[0], 1], [addresses[1], 2], [addresses[2], 3]]);
  const numbers = batch.map((n) => n.info.sequenceNumber);
  assert.deepEqual(numbers, [numbers[0], numbers[0] + 1n, numbers[0] + 2n]);
  assert.notEqual(batch[0].result, batch[1].result);
  for (const n of batch) {
    assert.ok(Object.isFrozen(n.result));
    assert.equal(n.result.text, 'OV_OK');
  }
  await subscription.unsubscribeAll();
});

test('inside the callback `this` is the Subscription and the notification is frozen', async () => {
  await writer.create('mem/this', 5);
  const seen = [];
  const notes = notifications({
    onCall() {
      seen.push(this.getId());
    },
  });
  const subscription = await client.createSubscription(props({ id: 'self-check' }), notes.callback);
  await subscription.subscribe('mem/this');
  const [n] = await notes.waitFor(isValue(5));
  assert.equal(n.self, subscription);
  assert.deepEqual(seen, ['self-check']);
  assert.ok(Object.isFrozen(n.item));
  assert.throws(() => {
    n.item.value = 7;
  }, TypeError);
  assert.equal(n.item.value, 5);
  assert.ok(n.item.info instanceof Uint8Array);
  await subscription.unsubscribeAll();
});

test('a dead band suppresses small changes of a number', async () => {
  const cases = [
    // [rules, written values, values notified after the first]
    [{ deadBand: 1 }, [10.5, 10.9, 12, 11.5, 9], [12, 9]],
    [{ deadBand: 10, deadBandKind: 'percent', range: [0, 50] }, [14, 16, 30], [16, 30]],
    [{ deadBand: 50, deadBandKind: 'percent' }, [14, 16, 30], [16, 30]],
    [{}, [10, 10, 10.25], [10.25]],
  ];
  for (const [rules, written, expected] of cases) {
    const address = `mem/deadband/${nextId}`;
    await writer.create(address, 10);
    const notes = notifications();
    // A queue long enough that no value is discarded for want of room.
    const subscription = await client.createSubscription(props({ queueSize: 100, ...rules }), notes.callback);
    await subscription.subscribe(address);
    await notes.waitFor(isValue(10));
    for (const value of written) await writer.write(address, value);
    await writer.write(address, 1000);  // a change that always counts marks the end
    await notes.waitFor(isValue(1000));
    assert.deepEqual(notes.dataChanges().map((n) => n.value), [10, ...expected, 1000], JSON.stringify(rules));
    await subscription.unsubscribeAll();
  }
});

test('a full queue discards by its policy and the next notification counts what was lost', async () => {
  const cases = [
    // [discard policy, the values that survive of 1..5 in a queue of 2]
    ['oldest', [4, 5]],
    ['newest', [1, 2]],
  ];
  for (const [discardPolicy, survivors] of cases) {
    const address = `mem/queue/${discardPolicy}`;
    await writer.create(address, 0);
    const notes = notifications();
    const subscription = await client.createSubscription(
      props({ publishIntervalMs: 1000, queueSize: 2, discardPolicy }), notes.callback);
    await subscription.subscribe(address);
    // The first value is published at a tick: the next one is a second away.
    await notes.waitFor(isValue(0));
    for (let value = 1; value <= 5; ++value) await writer.write(address, value);
    const batch = await notes.waitFor((n) => n.info.kind === 'dataChange' && n.value !== 0, { count: 2 });
    assert.deepEqual(batch.map((n) => n.value), survivors, discardPolicy);
    assert.deepEqual(batch.map((n) => n.info.discarded), [3, 0], discardPolicy);
    await subscription.unsubscribeAll();
  }
});

test('a node that disappears is reported with a bad code', async () => {
  await writer.create('mem/gone', 1);
  const notes = notifications();
  const subscription = await client.createSubscription(props(), notes.callback);
  await subscription.subscribeMulti(['mem/gone', 'nobody/serves/this']);
  const [unserved] = await notes.waitFor((n) => n.info.address === 'nobody/serves/this');
  assert.equal(unserved.result.text, 'OV_INVALID_ADDRESS');
  assert.equal(unserved.info.kind, 'error');
  await notes.waitFor(isValue(1));
  await writer.remove('mem/gone');
  const [gone] = await notes.waitFor((n) => n.info.address === 'mem/gone' && n.info.kind === 'error');
  assert.equal(gone.result.isBad, true);
  await subscription.unsubscribeAll();
});

test('after unsubscribeAll resolves nothing produced later arrives', async () => {
  await writer.create('mem/after', 0);
  const notes = notifications();
  const subscription = await client.createSubscription(props({ publishIntervalMs: 1 }), notes.callback);
  await subscription.subscribe('mem/after');
  await notes.waitFor(isValue(0));
  for (let value = 1; value <= 20; ++value) await writer.write('mem/after', value);
  await subscription.unsubscribeAll();
  const count = notes.calls.length;
  for (let value = 21; value <= 40; ++value) await writer.write('mem/after', value);
  const later = await notes.quiet(200);
  // Records queued before the close may still come; nothing written after it does.
  assert.ok(later.every((n) => n.value <= 20), `late values: ${later.slice(count).map((n) => n.value)}`);
});

test('modify replaces the subscribed set and unsubscribe drops one node', async () => {
  for (const name of ['x', 'y', 'z']) await writer.create(`mem/set/${name}`, name);
  const notes = notifications();
  const subscription = await client.createSubscription(props(), notes.callback);
  await subscription.subscribeMulti(['mem/set/x', 'mem/set/y']);
  await notes.waitFor((n) => n.info.kind === 'dataChange', { count: 2 });
  await subscription.modify(['mem/set/z', 'mem/set/y', 'mem/set/z']);
  await notes.waitFor(isValue('z'));
  await subscription.unsubscribe('mem/set/y');
  const from = notes.calls.length;
  for (const name of ['x', 'y', 'z']) await writer.write(`mem/set/${name}`, `${name}2`);
  await notes.waitFor(isValue('z2'), { from });
  await notes.quiet(100);
  assert.deepEqual(notes.calls.slice(from).map((n) => n.value), ['z2']);
  await subscription.unsubscribeAll();
});

test('after a broker restart notifications come again without a call from the script', async () => {
  const own = await startBroker();
  const subscriber = await connect(own.ipcPath);
  const { system: authorSystem, client: author } = await connect(own.ipcPath);
  let restarted;
  try {
    await author.create('mem/restart', 1);
    const notes = notifications();
    const subscription = await subscriber.client.createSubscription(props(), notes.callback);
    await subscription.subscribe('mem/restart');
    await notes.waitFor(isValue(1));
    await own.stop({ keepDirectory: true });
    restarted = await startBroker({ ipcPath: own.ipcPath });
    // The new broker's memory provider starts empty: the node is gone ...
    await notes.waitFor((n) => n.info.address === 'mem/restart' && n.info.kind === 'error');
    // ... until someone creates it again.
    await author.create('mem/restart', 2);
    await notes.waitFor(isValue(2));
    await subscription.unsubscribeAll();
  } finally {
    await subscriber.system.stop();
    await authorSystem.stop();
    if (restarted) await restarted.stop();
  }
});

test('a publish interval of 0 sends every change at once and keep-alives still come', async () => {
  await writer.create('mem/now', 0);
  const notes = notifications();
  const subscription = await client.createSubscription(props({ publishIntervalMs: 0, keepAliveMs: 50 }), notes.callback);
  await subscription.subscribe('mem/now');
  await notes.waitFor(isValue(0));
  for (let value = 1; value <= 5; ++value) {
    await writer.write('mem/now', value);
    // Each one arrives on its own, long before any interval would pass.
    await notes.waitFor(isValue(value));
  }
  const [keepAlive] = await notes.waitFor((n) => n.info.kind === 'keepAlive');
  assert.equal(keepAlive.info.address, '');
  assert.equal(keepAlive.item.type, 'unknown');
  await subscription.unsubscribeAll();
});
