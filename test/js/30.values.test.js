'use strict';
// Every value type travels to the memory provider and back: through create
// (whose answer is the stored value), through write and through read.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withBrokerClient } = require('./fixtures/broker');

let client;

withBrokerClient((ready) => ({ client } = ready));

const epochTicks = 116444736000000000n;
const someDate = new Date('2024-02-29T12:34:56.789Z');
const otherDate = new Date('1969-07-20T20:17:40.000Z');

function viewAt(offset, length) {
  const bytes = new Uint8Array([9, 9, 9, 9, 1, 2, 9, 9]);
  return new Uint8Array(bytes.buffer, offset, length);
}

// [label, value, type name or undefined, type read back, value read back]
const cases = [
  ['number, no type name', 42.5, undefined, 'double', 42.5],
  ['number as bool8', 3, 'bool8', 'bool8', true],
  ['number as int8', -128, 'int8', 'int8', -128],
  ['number as uint8', 255, 'uint8', 'uint8', 255],
  ['number as int16', -32768, 'int16', 'int16', -32768],
  ['number as uint16', 65535, 'uint16', 'uint16', 65535],
  ['number as int32', -2147483648, 'int32', 'int32', -2147483648],
  ['number as uint32', 4294967295, 'uint32', 'uint32', 4294967295],
  ['number as int64', -9007199254740991, 'int64', 'int64', -9007199254740991n],
  ['number as uint64', 2 ** 53, 'uint64', 'uint64', 9007199254740992n],
  ['number as float', 0.1, 'float', 'float', Math.fround(0.1)],
  ['number as float32 alias', 2.5, 'float32', 'float', 2.5],
  ['number as double', -1e-300, 'double', 'double', -1e-300],
  ['number as float64 alias', 7, 'float64', 'double', 7],
  ['number as string', 12.5, 'string', 'string', '12.5'],
  ['NaN as double', NaN, 'double', 'double', NaN],
  ['Infinity as float', Infinity, 'float', 'float', Infinity],
  ['BigInt as int64', -(2n ** 63n), 'int64', 'int64', -(2n ** 63n)],
  ['BigInt as uint64', 2n ** 64n - 1n, 'uint64', 'uint64', 2n ** 64n - 1n],
  ['BigInt as timestamp', epochTicks, 'timestamp', 'timestamp', new Date(0)],
  ['string', 'hello', undefined, 'string', 'hello'],
  ['string of multi-byte UTF-8', 'Grüße, 世界 🌍', undefined, 'string', 'Grüße, 世界 🌍'],
  ['empty string', '', 'string', 'string', ''],
  ['string as int32', '-17', 'int32', 'int32', -17],
  ['string as double', '2.25', 'double', 'double', 2.25],
  ['string as bool8', 'no', 'bool8', 'bool8', true],
  ['true', true, undefined, 'bool8', true],
  ['false', false, 'bool8', 'bool8', false],
  ['true as uint16', true, 'uint16', 'uint16', 1],
  ['false as string', false, 'string', 'string', 'false'],
  ['Date', someDate, undefined, 'timestamp', someDate],
  ['Date before 1970 as timestamp', otherDate, 'timestamp', 'timestamp', otherDate],
  ['array of numbers', [1, 2.5, -3], undefined, 'ardouble', new Float64Array([1, 2.5, -3])],
  ['array of booleans', [true, false, true], undefined, 'arbool8', [true, false, true]],
  ['array of strings', ['a', '', 'ünï'], undefined, 'arstring', ['a', '', 'ünï']],
  ['array of strings, as arstring', ['x'], 'arstring', 'arstring', ['x']],
  ['array of Dates', [someDate, otherDate], undefined, 'artimestamp', [someDate, otherDate]],
  ['array as arbool8', [false, true], 'arbool8', 'arbool8', [false, true]],
  ['array as arint8', [-128, 127], 'arint8', 'arint8', new Int8Array([-128, 127])],
  ['array as aruint8', [0, 255], 'aruint8', 'aruint8', new Uint8Array([0, 255])],
  ['array as arint16', [-32768, 32767], 'arint16', 'arint16', new Int16Array([-32768, 32767])],
  ['array as aruint16', [0, 65535], 'aruint16', 'aruint16', new Uint16Array([0, 65535])],
  ['array as arint32', [-2147483648, 5], 'arint32', 'arint32', new Int32Array([-2147483648, 5])],
  ['array as aruint32', [4294967295, 0], 'aruint32', 'aruint32', new Uint32Array([4294967295, 0])],
  ['array as arint64', [-(2n ** 63n), 1n], 'arint64', 'arint64', new BigInt64Array([-(2n ** 63n), 1n])],
  ['array as aruint64', [2n ** 64n - 1n], 'aruint64', 'aruint64', new BigUint64Array([2n ** 64n - 1n])],
  ['array as arfloat', [0.1, -2], 'arfloat', 'arfloat', new Float32Array([0.1, -2])],
  ['array as arfloat32 alias', [0.5], 'arfloat32', 'arfloat', new Float32Array([0.5])],
  ['array as ardouble', [0.1], 'ardouble', 'ardouble', new Float64Array([0.1])],
  ['array as arfloat64 alias', [3], 'arfloat64', 'ardouble', new Float64Array([3])],
  ['array as artimestamp', [someDate], 'artimestamp', 'artimestamp', [someDate]],
  ['empty array as arint32', [], 'arint32', 'arint32', new Int32Array(0)],
  ['empty array as arstring', [], 'arstring', 'arstring', []],
  ['Int8Array', new Int8Array([-1, 2]), undefined, 'arint8', new Int8Array([-1, 2])],
  ['Uint8Array', new Uint8Array([1, 200]), undefined, 'aruint8', new Uint8Array([1, 200])],
  ['Uint8ClampedArray', new Uint8ClampedArray([255, 0]), undefined, 'aruint8', new Uint8Array([255, 0])],
  ['Int16Array', new Int16Array([-300, 300]), undefined, 'arint16', new Int16Array([-300, 300])],
  ['Uint16Array', new Uint16Array([60000]), 'aruint16', 'aruint16', new Uint16Array([60000])],
  ['Int32Array', new Int32Array([-70000]), undefined, 'arint32', new Int32Array([-70000])],
  ['Uint32Array', new Uint32Array([4000000000]), 'aruint32', 'aruint32', new Uint32Array([4000000000])],
  ['Float32Array', new Float32Array([1.5, NaN]), undefined, 'arfloat', new Float32Array([1.5, NaN])],
  ['Float64Array', new Float64Array([-0.25, 1e300]), 'ardouble', 'ardouble', new Float64Array([-0.25, 1e300])],
  ['BigInt64Array', new BigInt64Array([-5n]), undefined, 'arint64', new BigInt64Array([-5n])],
  ['BigUint64Array', new BigUint64Array([5n]), 'aruint64', 'aruint64', new BigUint64Array([5n])],
  ['BigUint64Array as artimestamp', new BigUint64Array([epochTicks, epochTicks + 10000n]), 'artimestamp',
    'artimestamp', [new Date(0), new Date(1)]],
  ['empty Float64Array', new Float64Array(0), undefined, 'ardouble', new Float64Array(0)],
  ['typed array view with a byte offset', viewAt(4, 2), undefined, 'aruint8', new Uint8Array([1, 2])],
  ['Buffer as raw', Buffer.from([0, 1, 2, 255]), 'raw', 'raw', new Uint8Array([0, 1, 2, 255])],
  ['Buffer as flatbuffers', Buffer.from('flatbuffer bytes'), 'flatbuffers', 'flatbuffers',
    new Uint8Array(Buffer.from('flatbuffer bytes'))],
  ['Buffer as aruint8', Buffer.from([7, 8]), 'aruint8', 'aruint8', new Uint8Array([7, 8])],
  ['Buffer, no type name', Buffer.from([3]), undefined, 'aruint8', new Uint8Array([3])],
];

// A typed array arrives as a plain typed array of its kind, never a Buffer.
function assertValue(actual, expected, label) {
  if (ArrayBuffer.isView(expected)) {
    assert.equal(Object.getPrototypeOf(actual), Object.getPrototypeOf(expected), `${label}: kind of typed array`);
    assert.equal(actual.byteOffset, 0, `${label}: a fresh ArrayBuffer`);
    assert.equal(actual.buffer.byteLength, expected.byteLength, `${label}: a buffer of exactly the elements`);
  }
  assert.deepStrictEqual(actual, expected, label);
}

function assertTyped(answer, expectedType, expectedValue, label) {
  assert.ok(Object.isFrozen(answer), `${label}: frozen`);
  assert.deepStrictEqual(Object.keys(answer), ['value', 'type'], `${label}: properties in order`);
  assert.equal(answer.type, expectedType, `${label}: type`);
  assertValue(answer.value, expectedValue, label);
}

function argsOf(value, typeName) {
  return typeName === undefined ? [value] : [value, typeName];
}

test('create answers with the stored value and read gives it back', async () => {
  for (const [index, [label, value, typeName, expectedType, expectedValue]] of cases.entries()) {
    const address = `mem/values/created/${index}`;
    const created = await client.create(address, ...argsOf(value, typeName));
    assertTyped(created, expectedType, expectedValue, `create ${label}`);
    assertTyped(await client.read(address), expectedType, expectedValue, `read after create ${label}`);
  }
});

test('write stores the value with its type and read gives it back', async () => {
  for (const [index, [label, value, typeName, expectedType, expectedValue]] of cases.entries()) {
    const address = `mem/values/written/${index}`;
    await client.create(address, 'placeholder');
    const result = await client.write(address, ...argsOf(value, typeName));
    assert.deepStrictEqual({ ...result }, { value: 0, text: 'OV_OK', isGood: true, isBad: false }, label);
    assert.ok(Object.isFrozen(result), `${label}: result frozen`);
    assertTyped(await client.read(address), expectedType, expectedValue, `read after write ${label}`);
  }
});

test('null, undefined and "empty" travel as a value-less Variant', async () => {
  const cases = [
    ['null', [null]],
    ['undefined', [undefined]],
    ['null as empty', [null, 'empty']],
  ];
  for (const [index, [label, args]] of cases.entries()) {
    const address = `mem/values/valueless/${index}`;
    await client.create(address, 1);
    await client.write(address, ...args);
    const answer = await client.read(address);
    assert.equal(answer.value, null, label);
    assert.ok(['unknown', 'empty'].includes(answer.type), `${label}: type ${answer.type}`);
  }
});

test('values handed out are fresh copies: changing one leaves the node unchanged', async () => {
  const address = 'mem/values/copies';
  const source = new Int32Array([1, 2, 3]);
  await client.create(address, source);
  source[0] = 99;
  const first = await client.read(address);
  first.value[1] = 77; // typed arrays inside a frozen object stay writable
  assert.deepStrictEqual((await client.read(address)).value, new Int32Array([1, 2, 3]));
  assert.throws(() => { first.type = 'x'; }, TypeError);
});

test('large array values arrive whole, as independent typed arrays of their own kind', async () => {
  const count = 100000;
  const cases = [
    ['ardouble', Float64Array.from({ length: count }, (_, i) => i * 0.5 - 7)],
    ['arint16', Int16Array.from({ length: count }, (_, i) => (i * 7) % 65536 - 32768)],
    ['aruint8', Uint8Array.from({ length: count }, (_, i) => (i * 13) & 0xff)],
    ['raw', Uint8Array.from({ length: count }, (_, i) => i & 0xff)],
    ['arint64', BigInt64Array.from({ length: count }, (_, i) => BigInt(i) * -3n)],
  ];
  for (const [type, source] of cases) {
    const address = `mem/values/large/${type}`;
    await client.create(address, source, type);
    const first = await client.read(address);
    assert.equal(first.type, type);
    assert.equal(Object.getPrototypeOf(first.value), Object.getPrototypeOf(source), `${type}: kind`);
    assert.equal(first.value.byteOffset, 0);
    assert.equal(first.value.buffer.byteLength, source.byteLength, `${type}: the buffer holds the value only`);
    assert.deepStrictEqual(first.value, source, `${type}: every element`);
    first.value.fill(typeof source[0] === "bigint" ? 0n : 0);
    const second = await client.read(address);
    assert.deepStrictEqual(second.value, source, `${type}: a read value shares nothing with the next read`);
    assert.notEqual(second.value.buffer, first.value.buffer);
  }
});

test('read values are ordinary memory: a transfer to a worker moves their buffer and detaches it here', async () => {
  const { Worker } = require('node:worker_threads');
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    parentPort.on('message', (view) => parentPort.postMessage([view.constructor.name, view.length, view[view.length - 1]]));
  `, { eval: true });
  const echoed = () => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  try {
    // Small and large values, read and returned by create.
    const cases = [
      ['small', Float64Array.from({ length: 8 }, (_, i) => i + 0.5)],
      ['8 MiB', Float64Array.from({ length: 1024 * 1024 }, (_, i) => i * 0.25)],
    ];
    for (const [label, source] of cases) {
      const address = `mem/values/transfer/${label}`;
      const created = (await client.create(address, source)).value;
      const read = (await client.read(address)).value;
      for (const [how, value] of [['create', created], ['read', read]]) {
        const answer = echoed();
        worker.postMessage(value, [value.buffer]);
        assert.equal(value.buffer.byteLength, 0, `${label} ${how}: the buffer is detached after the transfer`);
        assert.deepEqual(await answer, ['Float64Array', source.length, source[source.length - 1]], `${label} ${how}`);
      }
    }
  } finally {
    await worker.terminate();
  }
});
