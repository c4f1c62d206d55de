'use strict';
// Bulk operations: conversion of their arrays with the exact messages, and
// batches that mix nodes of the memory provider with unowned addresses,
// each entry keeping its own code.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withBrokerClient } = require('./fixtures/broker');
const { messages, rejectsWith } = require('./fixtures/expect');

const { count1, count23, count123, invalid, disposed: DISPOSED } = messages;
const OK = { value: 0, text: 'OV_OK', isGood: true, isBad: false };
const INVALID_ADDRESS = { value: 0x80010001, text: 'OV_INVALID_ADDRESS', isGood: false, isBad: true };

let client;
let disposed;

withBrokerClient((ready) => ({ client, disposed } = ready), { disposed: true });

test('bulk methods check their count, their arrays and their conversions', async () => {
  const cases = [
    ['bulkBrowse', ['a'], invalid('addresses')],
    ['bulkBrowse', [['a'], 1], count1],
    ['bulkRemove', [], count1],
    ['bulkReadMetadata', [{ length: 1, 0: 'a' }], invalid('addresses')],
    ['bulkRemove', [['a', 5]], 'OV_TYPE_MISMATCH'],
    ['bulkRead', [], count123],
    ['bulkRead', [['a'], [1], ['int32'], 4], count123],
    ['bulkRead', ['a'], invalid('addresses')],
    ['bulkRead', [['a', 5]], 'OV_TYPE_MISMATCH'],
    ['bulkRead', [['a'], 1], invalid('args')],
    ['bulkRead', [['a'], [1], 'int32'], invalid('argVariantTypes')],
    ['bulkRead', [['a'], [Symbol('x')]], "argument 'args' invalid: OV_TYPE_MISMATCH"],
    ['bulkRead', [['a'], [300], ['int8']], "argument 'args' or 'argVariantTypes' invalid: OV_LIMIT_MAX"],
    ['bulkRead', [['a', 'b'], [1]], 'OV_INVALID_VALUE'],
    ['bulkWrite', [['a']], count23],
    ['bulkWrite', ['a', [1]], invalid('addresses')],
    ['bulkWrite', [['a'], 'x'], invalid('writeValues')],
    ['bulkWrite', [['a'], [1], {}], invalid('writeValueVariantTypes')],
    ['bulkWrite', [['a', 'b'], [1]], 'OV_INVALID_VALUE'],
    ['bulkWrite', [['a', 5], [1, 2]], 'OV_TYPE_MISMATCH'],
    ['bulkWrite', [['a'], [1], ['int32', 'int8']], "argument 'writeValues' or 'writeValueVariantTypes' invalid: OV_INVALID_VALUE"],
    ['bulkWrite', [['a'], [{}]], "argument 'writeValues' invalid: OV_UNSUPPORTED"],
    ['bulkWrite', [['a'], [5n]], "argument 'writeValues' invalid: OV_TYPE_MISMATCH"],
    ['bulkWrite', [['a', 'b'], [1, 300], ['int32', 'int8']], "argument 'writeValues' or 'writeValueVariantTypes' invalid: OV_LIMIT_MAX"],
    ['bulkWrite', [['a'], [1], [8]], "argument 'writeValues' or 'writeValueVariantTypes' invalid: OV_TYPE_MISMATCH"],
    // the type name is checked before its value is converted
    ['bulkWrite', [['a'], [{}], [5]], "argument 'writeValues' or 'writeValueVariantTypes' invalid: OV_TYPE_MISMATCH"],
    ['bulkWrite', [['a'], [{}], ['string']], "argument 'writeValues' or 'writeValueVariantTypes' invalid: OV_UNSUPPORTED"],
    ['bulkCreate', [['a']], count23],
    ['bulkCreate', [['a'], null], invalid('args')],
    ['bulkCreate', [['a'], [1], 'x'], invalid('argVariantTypes')],
    ['bulkCreate', [['a'], [{}]], "argument 'args' invalid: OV_UNSUPPORTED"],
    ['bulkCreate', [['a'], [{}], ['string']], "argument 'args' invalid: OV_UNSUPPORTED"],
    ['bulkCreate', [['a'], [1, 2]], 'OV_INVALID_VALUE'],
  ];
  for (const [name, args, message] of cases) {
    await rejectsWith(client[name](...args), TypeError, message);
    // A disposed client still reports malformed arguments as such.
    await rejectsWith(disposed[name](...args), TypeError, message);
  }
});

test('a disposed client refuses well-formed bulk calls', async () => {
  const calls = [
    () => disposed.bulkRead([]),
    () => disposed.bulkRead(['a'], [1], ['int32']),
    () => disposed.bulkWrite(['a'], [1]),
    () => disposed.bulkCreate(['a'], [1], ['int8']),
    () => disposed.bulkRemove(['a']),
    () => disposed.bulkBrowse([]),
    () => disposed.bulkReadMetadata(['a']),
  ];
  for (const call of calls) await rejectsWith(call(), Error, DISPOSED);
});

function assertEntry(entry, address, type, value, result) {
  assert.ok(Object.isFrozen(entry), `${address}: entry frozen`);
  assert.deepStrictEqual(Object.keys(entry), ['value', 'type', 'address', 'timestamp', 'result']);
  assert.equal(entry.address, address);
  assert.ok(entry.timestamp instanceof Date, `${address}: timestamp is a Date`);
  assert.ok(Object.isFrozen(entry.result), `${address}: result frozen`);
  assert.deepStrictEqual({ ...entry.result }, result, `${address}: result`);
  if (type !== undefined) assert.equal(entry.type, type, `${address}: type`);
  if (value !== undefined) assert.deepStrictEqual(entry.value, value, `${address}: value`);
}

test('an empty batch resolves with a frozen empty array', async () => {
  for (const results of [await client.bulkRead([]), await client.bulkBrowse([]), await client.bulkWrite([], [])]) {
    assert.ok(Array.isArray(results) && Object.isFrozen(results));
    assert.equal(results.length, 0);
  }
});

test('a batch mixing owned and unowned addresses keeps each code in its entry', async () => {
  const addresses = ['mem/bulk/a', 'nowhere/one', 'mem/bulk/b', 'mem/bulk/c'];
  const values = [7, 1, 'text', [1.5, 2.5]];
  const types = ['int16', 'int16', 'string', 'ardouble'];

  const created = await client.bulkCreate(addresses, values, types);
  assert.ok(Object.isFrozen(created));
  assert.equal(created.length, addresses.length);
  assertEntry(created[0], 'mem/bulk/a', 'int16', 7, OK);
  assertEntry(created[1], 'nowhere/one', undefined, undefined, INVALID_ADDRESS);
  assertEntry(created[2], 'mem/bulk/b', 'string', 'text', OK);
  assertEntry(created[3], 'mem/bulk/c', 'ardouble', new Float64Array([1.5, 2.5]), OK);

  const written = await client.bulkWrite(['mem/bulk/a', 'nowhere/two'], [8, 8], ['int16', 'int16']);
  assertEntry(written[0], 'mem/bulk/a', undefined, undefined, OK);
  assertEntry(written[1], 'nowhere/two', undefined, undefined, INVALID_ADDRESS);

  const read = await client.bulkRead(['nowhere/three', 'mem/bulk/a', 'mem/bulk/b']);
  assertEntry(read[0], 'nowhere/three', undefined, undefined, INVALID_ADDRESS);
  assertEntry(read[1], 'mem/bulk/a', 'int16', 8, OK);
  assertEntry(read[2], 'mem/bulk/b', 'string', 'text', OK);

  const readWithArgs = await client.bulkRead(['mem/bulk/a'], [1], ['Int8']);
  assertEntry(readWithArgs[0], 'mem/bulk/a', 'int16', 8, OK);

  const browsed = await client.bulkBrowse(['mem/bulk', 'nowhere']);
  assertEntry(browsed[0], 'mem/bulk', 'arstring', undefined, OK);
  assert.deepStrictEqual([...browsed[0].value].sort(), ['a', 'b', 'c']);
  assert.equal(browsed[1].address, 'nowhere');

  const metadata = await client.bulkReadMetadata(['mem/bulk/a', 'nowhere/four']);
  assertEntry(metadata[0], 'mem/bulk/a', 'flatbuffers', undefined, OK);
  assert.ok(metadata[0].value instanceof Uint8Array && metadata[0].value.length > 0);
  assertEntry(metadata[1], 'nowhere/four', undefined, undefined, INVALID_ADDRESS);

  const removed = await client.bulkRemove(['mem/bulk/a', 'nowhere/five', 'mem/bulk/b', 'mem/bulk/c']);
  assert.deepStrictEqual(removed.map((entry) => entry.result.text),
    ['OV_OK', 'OV_INVALID_ADDRESS', 'OV_OK', 'OV_OK']);
  const after = await client.bulkRead(['mem/bulk/a']);
  assert.equal(after[0].result.isBad, true, 'a removed node reads as a failure');
});

test('bulk entries carry the time of their answer as a Date', async () => {
  const before = Date.now();
  await client.bulkCreate(['mem/bulk/time'], [1]);
  const [entry] = await client.bulkRead(['mem/bulk/time']);
  const after = Date.now();
  assert.ok(entry.timestamp instanceof Date);
  const time = entry.timestamp.getTime();
  assert.ok(time >= before - 5000 && time <= after + 5000,
    `timestamp ${entry.timestamp.toISOString()} near ${new Date(before).toISOString()}`);
});

test('values convert element by element with their own type names', async () => {
  const addresses = ['mem/bulk/t/0', 'mem/bulk/t/1', 'mem/bulk/t/2', 'mem/bulk/t/3', 'mem/bulk/t/4'];
  const values = [1, 'a', true, null, new Date(0)];
  await client.bulkCreate(addresses, addresses.map(() => 0));
  await client.bulkWrite(addresses, values);
  const read = await client.bulkRead(addresses);
  assert.deepStrictEqual(read.map((entry) => entry.type).slice(0, 3), ['double', 'string', 'bool8']);
  assert.deepStrictEqual(read.map((entry) => entry.value).filter((_, i) => i !== 3), [1, 'a', true, new Date(0)]);
  assert.equal(read[3].value, null);

  await client.bulkWrite(addresses.slice(0, 3), [300, 2, 4294967295], ['uint16', 'Int8', 'uint32']);
  const typed = await client.bulkRead(addresses.slice(0, 3));
  assert.deepStrictEqual(typed.map((entry) => [entry.type, entry.value]),
    [['uint16', 300], ['double', 2], ['uint32', 4294967295]]);
});

// The result objects are built by functions the module compiled when it
// loaded: a script that replaces Object.freeze or Date afterwards, or puts a
// setter on Object.prototype, changes nothing in what the module hands out.
test('result objects ignore globals replaced after the module loaded', async () => {
  await client.bulkCreate(['mem/bulk/globals'], [3]);
  const saved = { freeze: Object.freeze, Date: globalThis.Date };
  const trapped = [];
  let bulk;
  let single;
  Object.defineProperty(Object.prototype, 'value', {
    configurable: true, set(v) { trapped.push(v); }, get() { return undefined; },
  });
  try {
    Object.freeze = (object) => object;
    globalThis.Date = class FakeDate {};
    bulk = client.bulkRead(['mem/bulk/globals', 'nowhere/globals']);
    single = client.read('mem/bulk/globals');
  } finally {
    Object.freeze = saved.freeze;
    globalThis.Date = saved.Date;
    delete Object.prototype.value;
  }
  const entries = await bulk;
  const answer = await single;
  assert.deepEqual(trapped, []);
  assert.ok(Object.isFrozen(entries) && entries.every((entry) => Object.isFrozen(entry) && Object.isFrozen(entry.result)));
  assert.ok(entries.every((entry) => entry.timestamp instanceof Date && !Number.isNaN(entry.timestamp.getTime())));
  assert.deepStrictEqual(entries.map((entry) => [entry.value, entry.result.text]),
    [[3, 'OV_OK'], [null, 'OV_INVALID_ADDRESS']]);
  assert.notEqual(entries[0].result, entries[1].result);
  assert.ok(Object.isFrozen(answer));
  assert.deepStrictEqual({ ...answer }, { value: 3, type: 'double' });
});

// The addresses are read from one joined text, which a NUL inside an address
// or a lone surrogate (written as U+FFFD) must not confuse; each answer's
// address is what the middleware was sent.
test('addresses travel as their UTF-8 text, each element read once', async () => {
  const cases = [
    ['plain', ['mem/bulk/s/a', 'mem/bulk/s/b'], ['mem/bulk/s/a', 'mem/bulk/s/b']],
    ['NUL inside', ['mem/bulk/s/n\0x', 'mem/bulk/s/n'], ['mem/bulk/s/n\0x', 'mem/bulk/s/n']],
    ['empty address among others', ['', 'mem/bulk/s/a'], ['', 'mem/bulk/s/a']],
    ['lone surrogate', ['mem/bulk/s/\uD800', 'mem/bulk/s/\uFFFD'], ['mem/bulk/s/\uFFFD', 'mem/bulk/s/\uFFFD']],
    ['non-Latin text', ['mem/bulk/s/\u00e9\u4e2d\u{1F600}'], ['mem/bulk/s/\u00e9\u4e2d\u{1F600}']],
  ];
  const saved = { join: Array.prototype.join, Array: globalThis.Array };
  for (const [label, addresses, expected] of cases) {
    const reads = addresses.map(() => 0);
    const watched = [];
    addresses.forEach((address, i) => Object.defineProperty(watched, i, {
      enumerable: true, get() { reads[i] += 1; return address; },
    }));
    let pending;
    try {
      Array.prototype.join = () => 'replaced';
      globalThis.Array = function FakeArray() { return []; };
      pending = client.bulkRead(watched);
    } finally {
      Array.prototype.join = saved.join;
      globalThis.Array = saved.Array;
    }
    const entries = await pending;
    assert.deepStrictEqual(reads, addresses.map(() => 1), `${label}: each element read once`);
    assert.deepStrictEqual(entries.map((entry) => entry.address), expected, label);
  }
  const created = await client.bulkCreate(['mem/bulk/s/\uD800'], [1]);
  assert.equal(created[0].address, 'mem/bulk/s/\uFFFD');
  const [read] = await client.bulkRead(['mem/bulk/s/\uFFFD']);
  assert.deepStrictEqual([read.value, read.result.text], [1, 'OV_OK']);
});

// A client keeps its last address list and sends it again when every
// element is the same string; any change must reach the middleware.
test('a list sent again follows every change of its elements', async () => {
  const names = ['mem/bulk/k/a', 'mem/bulk/k/b', 'mem/bulk/k/c', 'mem/bulk/k/\uD800'];
  await client.bulkCreate(names.slice(0, 3), [1, 2, 3]);
  const values = async (list) =>
    (await client.bulkRead(list)).map((entry) => [entry.address, entry.result.isGood ? entry.value : entry.result.text]);
  const list = names.slice(0, 3);
  assert.deepStrictEqual(await values(list), [['mem/bulk/k/a', 1], ['mem/bulk/k/b', 2], ['mem/bulk/k/c', 3]]);
  assert.deepStrictEqual(await values(list), [['mem/bulk/k/a', 1], ['mem/bulk/k/b', 2], ['mem/bulk/k/c', 3]]);
  list[1] = 'mem/bulk/k/c';
  assert.deepStrictEqual(await values(list), [['mem/bulk/k/a', 1], ['mem/bulk/k/c', 3], ['mem/bulk/k/c', 3]]);
  assert.deepStrictEqual(await values(list.slice(0, 2)), [['mem/bulk/k/a', 1], ['mem/bulk/k/c', 3]]);
  assert.deepStrictEqual(await values(['mem/bulk/k/a', 'mem/bulk/k/c', 'mem/bulk/k/c', 'nowhere']),
    [['mem/bulk/k/a', 1], ['mem/bulk/k/c', 3], ['mem/bulk/k/c', 3], ['nowhere', 'OV_INVALID_ADDRESS']]);
  // the text of a lone surrogate is U+FFFD, the second time as the first
  const odd = [names[3]];
  for (let i = 0; i < 2; i++) assert.deepStrictEqual(await values(odd), [['mem/bulk/k/\uFFFD', 'OV_INVALID_ADDRESS']]);
  // the list is shared by the address-only methods
  const removed = await client.bulkRemove(names.slice(0, 2));
  assert.deepStrictEqual(removed.map((entry) => [entry.address, entry.result.text]),
    [['mem/bulk/k/a', 'OV_OK'], ['mem/bulk/k/b', 'OV_OK']]);
  assert.deepStrictEqual(await values(names.slice(0, 3)),
    [['mem/bulk/k/a', 'OV_INVALID_ADDRESS'], ['mem/bulk/k/b', 'OV_INVALID_ADDRESS'], ['mem/bulk/k/c', 3]]);

  // A getter's own bulk call replaces the kept list while the same list is
  // read: the outer call still sends what its getters gave, read once each.
  await client.bulkCreate(['mem/bulk/k/a', 'mem/bulk/k/b'], [1, 2]);
  const kept = ['mem/bulk/k/a', 'mem/bulk/k/b'];
  await values(kept);
  let inner;
  const reads = [0, 0];
  const watched = [];
  kept.forEach((address, i) => Object.defineProperty(watched, i, {
    enumerable: true,
    get() {
      reads[i] += 1;
      if (i === 0) inner = client.bulkRead(['mem/bulk/k/c']);
      return address;
    },
  }));
  assert.deepStrictEqual(await values(watched), [['mem/bulk/k/a', 1], ['mem/bulk/k/b', 2]]);
  assert.deepStrictEqual(reads, [1, 1]);
  assert.deepStrictEqual((await inner).map((entry) => entry.value), [3]);
  assert.deepStrictEqual(await values(kept), [['mem/bulk/k/a', 1], ['mem/bulk/k/b', 2]]);
});

test('entry values of every kind keep their JavaScript form', async () => {
  const cases = [
    ['bool8 true', true, 'bool8', true],
    ['bool8 false', false, 'bool8', false],
    ['float', 1.5, 'float', 1.5],
    ['double NaN', NaN, 'double', NaN],
    ['int8', -7, 'int8', -7],
    ['uint32', 4294967295, 'uint32', 4294967295],
    ['int64', 5n, 'int64', 5n],
    ['string', 'text', 'string', 'text'],
    ['timestamp', new Date(1000), 'timestamp', new Date(1000)],
    ['arbool8', [true, false], 'arbool8', [true, false]],
  ];
  const addresses = cases.map(([label]) => `mem/bulk/kinds/${label.replace(/ /g, '_')}`);
  const created = await client.bulkCreate(addresses, cases.map(([, value]) => value), cases.map(([, , type]) => type));
  const read = await client.bulkRead([...addresses, 'nowhere/kinds']);
  for (const entries of [created, read]) {
    cases.forEach(([label, , type, expected], i) => {
      assert.equal(entries[i].type, type, label);
      assert.ok(Object.is(entries[i].value, expected) || (typeof expected === 'object' &&
        assert.deepStrictEqual(entries[i].value, expected, label) === undefined), label);
    });
  }
  assert.deepStrictEqual([read.at(-1).value, read.at(-1).result.text], [null, 'OV_INVALID_ADDRESS']);
});
