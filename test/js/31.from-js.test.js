'use strict';
// The rules by which a JavaScript value becomes a Variant of a requested
// type: what is stored (read back from the memory provider) and what is
// refused, with the exact message of each method.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBroker, connect } = require('./fixtures/broker');
const { messages, checkError, rejectsWith } = require('./fixtures/expect');
const { startProviderSystem } = require('./fixtures/provider-system');
const { eventInfo } = require('../../schemas');

const { invalid, invalidAs } = messages;

let broker;
let system;
let client;
// A provider on this thread, its client in a worker: for setResult and publishEvent.
let providing;

before(async () => {
  broker = await startBroker();
  ({ system, client } = await connect(broker.ipcPath));
  providing = await startProviderSystem('31');
});

after(async () => {
  if (system) await system.stop();
  if (broker) await broker.stop();
  await providing?.cleanup();
});

const ok = (type, value) => ({ type, value });
const refused = (code) => ({ code });
// A type name that names no type: the conversion infers the type, but
// setResult refuses the name.
const inferred = (type, value) => ({ type, value, namesNoType: true });

const msPer1601To1970 = 11644473600000;
const firstTimestampMs = -msPer1601To1970;
// The last millisecond whose tick count fits in 64 bits.
const lastTimestampMs = Number((2n ** 64n - 1n) / 10000n) - msPer1601To1970;

// [label, value, type name or undefined, outcome]
const cases = [
  // numbers
  ['42 with no type', 42, undefined, ok('double', 42)],
  ['42 as int8', 42, 'int8', ok('int8', 42)],
  ['200 as int8', 200, 'int8', refused('OV_LIMIT_MAX')],
  ['-200 as int8', -200, 'int8', refused('OV_LIMIT_MIN')],
  ['-5 as uint8', -5, 'uint8', refused('OV_LIMIT_MIN')],
  ['70000 as uint16', 70000, 'uint16', refused('OV_LIMIT_MAX')],
  ['-40000 as int16', -40000, 'int16', refused('OV_LIMIT_MIN')],
  // integers out of range are refused, never wrapped
  ['2^31 as int32', 2 ** 31, 'int32', refused('OV_LIMIT_MAX')],
  ['2^33 + 5 as int32', 2 ** 33 + 5, 'int32', refused('OV_LIMIT_MAX')],
  ['-1 as uint32', -1, 'uint32', refused('OV_LIMIT_MIN')],
  ['NaN as int32', NaN, 'int32', refused('OV_INVALID_VALUE')],
  ['NaN as uint8', NaN, 'uint8', refused('OV_INVALID_VALUE')],
  ['Infinity as int32', Infinity, 'int32', refused('OV_LIMIT_MAX')],
  ['-Infinity as int16', -Infinity, 'int16', refused('OV_LIMIT_MIN')],
  ['-2^31 - 1 as int32', -(2 ** 31) - 1, 'int32', refused('OV_LIMIT_MIN')],
  ['2^32 as uint32', 2 ** 32, 'uint32', refused('OV_LIMIT_MAX')],
  ['2^63 as int64', 2 ** 63, 'int64', refused('OV_LIMIT_MAX')],
  ['-2^63 - 2^11 as int64', -(2 ** 63) - 2 ** 11, 'int64', refused('OV_LIMIT_MIN')],
  ['-Infinity as int64', -Infinity, 'int64', refused('OV_LIMIT_MIN')],
  ['NaN as int64', NaN, 'int64', refused('OV_INVALID_VALUE')],
  // the ends of each range are taken, fractions truncated toward zero
  ['-2^31 as int32', -(2 ** 31), 'int32', ok('int32', -2147483648)],
  ['2^31 - 1 as int32', 2 ** 31 - 1, 'int32', ok('int32', 2147483647)],
  ['2^32 - 1 as uint32', 2 ** 32 - 1, 'uint32', ok('uint32', 4294967295)],
  ['2^31 - 0.5 as int32 truncates', 2 ** 31 - 0.5, 'int32', ok('int32', 2147483647)],
  ['-0.9 as uint16 truncates to 0', -0.9, 'uint16', ok('uint16', 0)],
  ['-2^63 as int64', -(2 ** 63), 'int64', ok('int64', -(2n ** 63n))],
  ['3.9 as int16 truncates', 3.9, 'int16', ok('int16', 3)],
  ['-3.9 as int32 truncates', -3.9, 'int32', ok('int32', -3)],
  ['2^40 as int64', 2 ** 40, 'int64', ok('int64', 1099511627776n)],
  ['1e300 as float overflows', 1e300, 'float', ok('float', Infinity)],
  ['NaN as double', NaN, 'double', ok('double', NaN)],
  ['NaN as float', NaN, 'float', ok('float', NaN)],
  ['0 as bool8', 0, 'bool8', ok('bool8', false)],
  ['NaN as bool8', NaN, 'bool8', ok('bool8', false)],
  ['-0.5 as bool8', -0.5, 'bool8', ok('bool8', true)],
  ['42 as timestamp', 42, 'timestamp', refused('OV_TYPE_MISMATCH')],
  ['42 as arint32', 42, 'arint32', refused('OV_TYPE_MISMATCH')],
  ['42 as raw', 42, 'raw', refused('OV_TYPE_MISMATCH')],
  // numbers as uint64: only exact unsigned 64-bit integers are taken
  ['2^32 as uint64', 2 ** 32, 'uint64', ok('uint64', 4294967296n)],
  ['2^53 + 2 as uint64', 2 ** 53 + 2, 'uint64', ok('uint64', 9007199254740994n)],
  ['2^63 as uint64', 2 ** 63, 'uint64', ok('uint64', 2n ** 63n)],
  ['largest double below 2^64 as uint64', 18446744073709549568, 'uint64', ok('uint64', 18446744073709549568n)],
  ['-0 as uint64', -0, 'uint64', ok('uint64', 0n)],
  ['-1 as uint64', -1, 'uint64', refused('OV_LIMIT_MIN')],
  ['-Infinity as uint64', -Infinity, 'uint64', refused('OV_LIMIT_MIN')],
  ['2^64 as uint64', 2 ** 64, 'uint64', refused('OV_LIMIT_MAX')],
  ['Infinity as uint64', Infinity, 'uint64', refused('OV_LIMIT_MAX')],
  ['1.5 as uint64', 1.5, 'uint64', refused('OV_INVALID_VALUE')],
  ['NaN as uint64', NaN, 'uint64', refused('OV_INVALID_VALUE')],
  // strings
  ['"12" as int32', '12', 'int32', ok('int32', 12)],
  ['"abc" as int32', 'abc', 'int32', refused('OV_INVALID_VALUE')],
  ['"12abc" as int32', '12abc', 'int32', refused('OV_INVALID_VALUE')],
  ['"abc" as double', 'abc', 'double', refused('OV_INVALID_VALUE')],
  ['"abc" as float', 'abc', 'float', refused('OV_INVALID_VALUE')],
  ['"NaN" as double', 'NaN', 'double', ok('double', NaN)],
  ['"NaN" as float', 'NaN', 'float', ok('float', NaN)],
  ['"NaN" as int32', 'NaN', 'int32', refused('OV_INVALID_VALUE')],
  ['"NaNa" as double', 'NaNa', 'double', refused('OV_INVALID_VALUE')],
  ['"-12.7" as int16', '-12.7', 'int16', ok('int16', -12)],
  ['"300" as int8', '300', 'int8', refused('OV_LIMIT_MAX')],
  ['"-1" as uint16', '-1', 'uint16', refused('OV_LIMIT_MIN')],
  ['"1e10" as int32', '1e10', 'int32', refused('OV_LIMIT_MAX')],
  ['"-1" as uint32', '-1', 'uint32', refused('OV_LIMIT_MIN')],
  ['"1e3" as float', '1e3', 'float', ok('float', 1000)],
  ['"" as bool8', '', 'bool8', ok('bool8', false)],
  ['"x" as uint64', 'x', 'uint64', refused('OV_UNSUPPORTED')],
  ['"5" as uint64', '5', 'uint64', refused('OV_UNSUPPORTED')],
  ['"x" as timestamp', 'x', 'timestamp', refused('OV_TYPE_MISMATCH')],
  ['"x" as flatbuffers', 'x', 'flatbuffers', refused('OV_TYPE_MISMATCH')],
  ['string with NUL keeps the text before it', 'a\0b', undefined, ok('string', 'a')],
  // booleans
  ['true as double', true, 'double', ok('double', 1)],
  ['true as int64', true, 'int64', ok('int64', 1n)],
  ['false as string', false, 'string', ok('string', 'false')],
  ['true as arbool8', true, 'arbool8', refused('OV_TYPE_MISMATCH')],
  ['true as timestamp', true, 'timestamp', refused('OV_TYPE_MISMATCH')],
  // BigInts need a type name
  ['5n with no type', 5n, undefined, refused('OV_TYPE_MISMATCH')],
  ['5n as int64', 5n, 'int64', ok('int64', 5n)],
  // BigInts are read losslessly or refused
  ['2^64 - 1 as uint64', 2n ** 64n - 1n, 'uint64', ok('uint64', 18446744073709551615n)],
  ['2^64 as uint64', 2n ** 64n, 'uint64', refused('OV_LIMIT_MAX')],
  ['-1n as uint64', -1n, 'uint64', refused('OV_LIMIT_MIN')],
  ['-(2^64) as uint64', -(2n ** 64n), 'uint64', refused('OV_LIMIT_MIN')],
  ['2^63 as int64', 2n ** 63n, 'int64', refused('OV_LIMIT_MAX')],
  ['2^64 + 3 as int64', 2n ** 64n + 3n, 'int64', refused('OV_LIMIT_MAX')],
  ['-(2^63) as int64', -(2n ** 63n), 'int64', ok('int64', -(2n ** 63n))],
  ['-(2^63) - 1 as int64', -(2n ** 63n) - 1n, 'int64', refused('OV_LIMIT_MIN')],
  ['0n as timestamp', 0n, 'timestamp', ok('timestamp', new Date(firstTimestampMs))],
  ['-5n as timestamp', -5n, 'timestamp', refused('OV_LIMIT_MIN')],
  ['2^64 as timestamp', 2n ** 64n, 'timestamp', refused('OV_LIMIT_MAX')],
  ['5n as int32', 5n, 'int32', refused('OV_TYPE_MISMATCH')],
  ['5n as double', 5n, 'double', refused('OV_TYPE_MISMATCH')],
  // Dates
  ['Date with no type', new Date(0), undefined, ok('timestamp', new Date(0))],
  ['Date as string', new Date(0), 'string', refused('OV_TYPE_MISMATCH')],
  ['first representable Date', new Date(firstTimestampMs), 'timestamp', ok('timestamp', new Date(firstTimestampMs))],
  ['last representable Date', new Date(lastTimestampMs), undefined, ok('timestamp', new Date(lastTimestampMs))],
  ['invalid Date', new Date(NaN), undefined, refused('OV_INVALID_VALUE')],
  ['invalid Date as timestamp', new Date(NaN), 'timestamp', refused('OV_INVALID_VALUE')],
  ['Date before 1601', new Date(firstTimestampMs - 1), undefined, refused('OV_LIMIT_MIN')],
  ['Date after the last tick count', new Date(lastTimestampMs + 1), undefined, refused('OV_LIMIT_MAX')],
  // arrays
  ['[1, 2, 3] with no type', [1, 2, 3], undefined, ok('ardouble', new Float64Array([1, 2, 3]))],
  ['[true, 1]', [true, 1], undefined, refused('OV_TYPE_MISMATCH')],
  ['[] with no type', [], undefined, refused('OV_TYPE_MISMATCH')],
  ['[1n] with no type', [1n], undefined, refused('OV_TYPE_MISMATCH')],
  ['[{}] with no type', [{}], undefined, refused('OV_TYPE_MISMATCH')],
  ['[] as arint32', [], 'arint32', ok('arint32', new Int32Array(0))],
  // eslint-disable-next-line no-sparse-arrays
  ['[1, , 3] as ardouble', [1, , 3], 'ardouble', refused('OV_TYPE_MISMATCH')],
  ['[300, -1] as arint8', [300, -1], 'arint8', refused('OV_LIMIT_MAX')],
  ['[-1, 300] as arint8', [-1, 300], 'arint8', refused('OV_LIMIT_MAX')],
  ['[1, -1] as aruint16', [1, -1], 'aruint16', refused('OV_LIMIT_MIN')],
  ['[65536] as aruint16', [65536], 'aruint16', refused('OV_LIMIT_MAX')],
  ['[2^31] as arint32', [2 ** 31], 'arint32', refused('OV_LIMIT_MAX')],
  ['[-1] as aruint32', [-1], 'aruint32', refused('OV_LIMIT_MIN')],
  ['[0, NaN] as aruint8', [0, NaN], 'aruint8', refused('OV_INVALID_VALUE')],
  ['[-Infinity] as arint16', [-Infinity], 'arint16', refused('OV_LIMIT_MIN')],
  ['ends of the ranges as arrays', [-128, 127], 'arint8', ok('arint8', new Int8Array([-128, 127]))],
  ['[65535, 0] as aruint16', [65535, 0], 'aruint16', ok('aruint16', new Uint16Array([65535, 0]))],
  ['[1.9] as arint32 truncates', [1.9], 'arint32', ok('arint32', new Int32Array([1]))],
  ['[NaN, 1e300] as arfloat', [NaN, 1e300], 'arfloat', ok('arfloat', new Float32Array([NaN, Infinity]))],
  ['[1, 2] as arint64', [1, 2], 'arint64', refused('OV_TYPE_MISMATCH')],
  ['[1n, 2n] as arint64', [1n, 2n], 'arint64', ok('arint64', new BigInt64Array([1n, 2n]))],
  ['[2^64 - 1] as aruint64', [2n ** 64n - 1n], 'aruint64', ok('aruint64', new BigUint64Array([2n ** 64n - 1n]))],
  ['[0n, -1n] as aruint64', [0n, -1n], 'aruint64', refused('OV_LIMIT_MIN')],
  ['[2^63] as arint64', [2n ** 63n], 'arint64', refused('OV_LIMIT_MAX')],
  ['[-(2^63) - 1] as arint64', [-(2n ** 63n) - 1n], 'arint64', refused('OV_LIMIT_MIN')],
  ['["a", 1] as arstring', ['a', 1], 'arstring', refused('OV_TYPE_MISMATCH')],
  ['strings with NUL are cut at it', ['a\0b', 'c'], undefined, ok('arstring', ['a', 'c'])],
  ['[new Date(NaN)] with no type', [new Date(NaN)], undefined, refused('OV_INVALID_VALUE')],
  ['[Date, 1] as artimestamp', [new Date(0), 1], 'artimestamp', refused('OV_TYPE_MISMATCH')],
  ['[1] as double', [1], 'double', refused('OV_TYPE_MISMATCH')],
  ['[1] as raw', [1], 'raw', refused('OV_TYPE_MISMATCH')],
  // typed arrays
  ['Uint8Array as flatbuffers', new Uint8Array([4, 5]), 'flatbuffers', ok('flatbuffers', new Uint8Array([4, 5]))],
  ['Uint8ClampedArray as raw', new Uint8ClampedArray([6]), 'raw', ok('raw', new Uint8Array([6]))],
  // typed arrays are copied bit for bit: a caller who wants bit patterns uses one
  ['Int8Array keeps its bits', new Int8Array([300, -1]), 'arint8', ok('arint8', new Int8Array([44, -1]))],
  ['BigUint64Array keeps its bits', new BigUint64Array([-1n]), undefined, ok('aruint64', new BigUint64Array([2n ** 64n - 1n]))],
  ['Int16Array as aruint16', new Int16Array([1]), 'aruint16', refused('OV_TYPE_MISMATCH')],
  ['Int8Array as raw', new Int8Array([1]), 'raw', refused('OV_TYPE_MISMATCH')],
  ['Float64Array as arfloat', new Float64Array([1]), 'arfloat', refused('OV_TYPE_MISMATCH')],
  ['BigInt64Array as artimestamp', new BigInt64Array([1n]), 'artimestamp', refused('OV_TYPE_MISMATCH')],
  ['Uint8Array as string', new Uint8Array([65]), 'string', refused('OV_TYPE_MISMATCH')],
  // other kinds
  ['ArrayBuffer', new ArrayBuffer(4), undefined, refused('OV_UNSUPPORTED')],
  ['DataView', new DataView(new ArrayBuffer(4)), 'raw', refused('OV_UNSUPPORTED')],
  ['plain object', {}, undefined, refused('OV_UNSUPPORTED')],
  ['plain object as string', { toString: () => 'x' }, 'string', refused('OV_UNSUPPORTED')],
  ['function', () => 1, undefined, refused('OV_UNSUPPORTED')],
  ['Promise', Promise.resolve(1), undefined, refused('OV_UNSUPPORTED')],
  ['Map', new Map(), undefined, refused('OV_UNSUPPORTED')],
  ['Symbol', Symbol('s'), undefined, refused('OV_TYPE_MISMATCH')],
  ['Symbol as string', Symbol('s'), 'string', refused('OV_TYPE_MISMATCH')],
  // type names are exact
  ['"Double" is no type name', '12', 'Double', inferred('string', '12')],
  ['"INT8" is no type name', 200, 'INT8', inferred('double', 200)],
  ['" int8" is no type name', 200, ' int8', inferred('double', 200)],
];

// Names the case in an assertion's message.
const labelled = (label) => (error) => {
  error.message = `${label}: ${error.message}`;
  throw error;
};

function argsOf(value, typeName) {
  return typeName === undefined ? [value] : [value, typeName];
}

// What the node holds before a write that may be refused.
const kept = { value: 'kept', type: 'string' };

test('write stores what the conversion makes of a value, or refuses it naming the code and leaves the node', async () => {
  for (const [index, [label, value, typeName, outcome]] of cases.entries()) {
    const address = `mem/fromjs/write/${index}`;
    await client.create(address, kept.value);
    if (outcome.code) {
      await rejectsWith(client.write(address, ...argsOf(value, typeName)), TypeError,
        invalidAs('writeValue', outcome.code)).catch(labelled(label));
      assert.deepStrictEqual({ ...(await client.read(address)) }, kept, `${label}: the node is unchanged`);
      continue;
    }
    await client.write(address, ...argsOf(value, typeName));
    const answer = await client.read(address);
    assert.equal(answer.type, outcome.type, `${label}: type`);
    assert.deepStrictEqual(answer.value, outcome.value, label);
  }
});

test('bulkWrite converts each entry by the same rules', async () => {
  for (const [index, [label, value, typeName, outcome]] of cases.entries()) {
    const address = `mem/fromjs/bulk/${index}`;
    await client.create(address, kept.value);
    const withTypes = typeName !== undefined;
    const written = withTypes ? client.bulkWrite([address], [value], [typeName]) : client.bulkWrite([address], [value]);
    if (outcome.code) {
      const argument = withTypes ? "'writeValues' or 'writeValueVariantTypes'" : "'writeValues'";
      await rejectsWith(written, TypeError, `argument ${argument} invalid: ${outcome.code}`).catch(labelled(label));
      assert.deepStrictEqual({ ...(await client.read(address)) }, kept, `${label}: the node is unchanged`);
      continue;
    }
    const [entry] = await written;
    assert.equal(entry.result.text, 'OV_OK', label);
    const answer = await client.read(address);
    assert.equal(answer.type, outcome.type, `${label}: type`);
    assert.deepStrictEqual(answer.value, outcome.value, label);
  }
});

test('create converts its argument by the same rules, with its own message', async () => {
  for (const [index, [label, value, typeName, outcome]] of cases.entries()) {
    const address = `mem/fromjs/create/${index}`;
    const created = client.create(address, ...argsOf(value, typeName));
    if (outcome.code) {
      await rejectsWith(created, TypeError, invalidAs('arg', outcome.code));
      continue;
    }
    const answer = await created;
    assert.equal(answer.type, outcome.type, `${label}: type`);
    assert.deepStrictEqual(answer.value, outcome.value, label);
  }
});

test('read refuses an argument that does not convert, with the message of arg', async () => {
  for (const [label, value, typeName, outcome] of cases) {
    if (!outcome.code) continue;
    const args = typeName === undefined ? [value] : [value, typeName];
    await rejectsWith(client.read('mem/fromjs/read', ...args), TypeError,
      invalidAs('arg', outcome.code)).catch(labelled(label));
  }
});

test('setResult converts its value by the same rules; a refused one answers OV_FAILED', async () => {
  const address = 'fromjs/answer';
  let answer;
  const thrown = [];
  await providing.provider.registerNode(address, {
    onRead(requested, data, result) {
      try {
        result.setResult(0, ...answer);
      } catch (error) {
        thrown.push(error);
      }
    },
  });
  try {
    for (const [label, value, typeName, outcome] of cases) {
      answer = argsOf(value, typeName);
      thrown.length = 0;
      const read = await providing.client.call('read', address).then((value) => ({ value }), (error) => ({ error }));
      if (outcome.code || outcome.namesNoType) {
        assert.equal(read.error?.message, 'OV_FAILED', `${label}: the client's read`);
        assert.equal(thrown.length, 1, `${label}: setResult throws`);
        const message = outcome.code ? invalidAs('value', outcome.code) : invalid('type');
        checkError(thrown[0], TypeError, message, label);
        continue;
      }
      assert.deepEqual(thrown, [], label);
      assert.equal(read.value?.type, outcome.type, `${label}: type`);
      assert.deepStrictEqual(read.value.value, outcome.value, label);
    }
  } finally {
    await providing.provider.unregisterNode(address);
  }
});

test('publishEvent converts its data by the same rules', async () => {
  await providing.provider.registerNode('fromjs/events', { onRead: (address, data, result) => result.setResult(0, 1) });
  const info = eventInfo({ address: 'fromjs/events' });
  for (const [label, value, typeName, outcome] of cases) {
    const published = providing.provider.publishEvent(info, ...argsOf(value, typeName));
    if (outcome.code) {
      await rejectsWith(published, TypeError, invalidAs('eventInfoFlatbuffers', outcome.code))
        .catch(labelled(label));
      continue;
    }
    assert.equal((await published).text, 'OV_OK', label);
  }
  await providing.provider.unregisterNode('fromjs/events');
});

test('a converted view copies exactly the bytes it shows, from its byte offset', async () => {
  const backing = new Uint8Array([10, 11, 12, 13, 14, 15, 16, 17]);
  const cases = [
    [new Uint8Array(backing.buffer, 4, 2), new Uint8Array([14, 15])],
    [new Uint16Array(backing.buffer, 2, 3), new Uint16Array(backing.buffer.slice(2, 8))],
    [Buffer.from(backing.buffer, 1, 3), new Uint8Array([11, 12, 13])],
    [new Uint8Array(backing.buffer, 8, 0), new Uint8Array(0)],
  ];
  for (const [index, [view, expected]] of cases.entries()) {
    const answer = await client.create(`mem/fromjs/view/${index}`, view);
    assert.deepStrictEqual(answer.value, expected, `view ${index}`);
  }
  assert.deepStrictEqual([...backing], [10, 11, 12, 13, 14, 15, 16, 17], 'the source is not changed');
});

test('an element whose reading throws reaches the caller as that exception', async () => {
  const values = [1, 2];
  Object.defineProperty(values, 1, { get() { throw new RangeError('element getter'); } });
  assert.throws(() => client.write('mem/fromjs/throwing', values), { name: 'RangeError', message: 'element getter' });
  assert.throws(() => client.bulkWrite(['mem/fromjs/throwing'], [values]), { name: 'RangeError', message: 'element getter' });
  // With and without an address list kept from the call before, which the
  // throwing list is compared with as it is read.
  for (const kept of [undefined, ['mem/fromjs/throwing', 'mem/fromjs/other']]) {
    for (const throwing of [0, 1]) {
      if (kept) await client.bulkRead(kept);
      const addresses = ['mem/fromjs/throwing', 'mem/fromjs/other'];
      Object.defineProperty(addresses, throwing, { get() { throw new RangeError('address getter'); } });
      assert.throws(() => client.bulkRead(addresses), { name: 'RangeError', message: 'address getter' });
    }
  }
  assert.equal((await client.bulkRead(['mem/fromjs/throwing'])).length, 1);
});

test('an array longer than the heap can hold is refused, not fatal to the process', async () => {
  // Sparse: the script pays nothing for the length. A value array reserves
  // only a bounded part of it up front and refuses the first hole; a list
  // longer than any message can carry is refused before anything is built
  // for it (its holes would be valid "unknown" entries), whatever memory
  // the machine has.
  const huge = () => new Array(2 ** 32 - 1);
  const withFirst = (first) => {
    const array = huge();
    array[0] = first;
    return array;
  };
  const hole = 'OV_TYPE_MISMATCH';
  const tooLong = 'OV_LIMIT_MAX';
  const justTooLong = () => new Array(2 ** 22 + 1).fill('mem/fromjs/huge');
  const cases = [
    ['ardouble', () => client.write('mem/fromjs/huge', huge(), 'ardouble'), invalidAs('writeValue', hole)],
    ['arint64', () => client.write('mem/fromjs/huge', withFirst(1n), 'arint64'), invalidAs('writeValue', hole)],
    ['arstring', () => client.create('mem/fromjs/huge', withFirst('a'), 'arstring'), invalidAs('arg', hole)],
    ['addresses', () => client.bulkRead(withFirst('mem/fromjs/huge')), tooLong],
    ['dense addresses', () => client.bulkRemove(justTooLong()), tooLong],
    ['values', () => client.bulkWrite(huge(), withFirst(1)), invalidAs('writeValues', tooLong)],
    ['values with types', () => client.bulkWrite(huge(), withFirst(1), withFirst('int8')),
      `argument 'writeValues' or 'writeValueVariantTypes' invalid: ${tooLong}`],
  ];
  for (const [label, call, message] of cases) await rejectsWith(call(), TypeError, message, label);
});
