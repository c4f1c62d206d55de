'use strict';
// readJson, writeJson and getDataFromFlatbuffers end to end: the provider's
// nodes on this thread, the client in a worker (fixtures/provider-client.js).
// FlatBuffers nodes take their type from their metadata (metadata.js) and a
// type registered from the sample schema examples/schemas/drive.fbs.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { startProviderSystem } = require('./fixtures/provider-system');
const { rejectsWith } = require('./fixtures/expect');
const { disposedClient } = require('./fixtures/broker');
const { encodeNodeMetadata, decodeNodeMetadata } = require('../../metadata');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, '..', '..', 'build');
const samples = path.join(buildDir, 'generated', 'samples');
// A C++ provider whose node answers every request with text that is not UTF-8.
const testProvider = path.join(buildDir, 'test', 'middleware', 'orvane_test_provider');
const driveSchemaPath = path.join(samples, 'drive.bfbs');
const driveValue = fs.readFileSync(path.join(samples, 'drive.bin'));
const driveSchema = fs.readFileSync(driveSchemaPath);
const DRIVE_TYPE = 't70/types/drive';
const NOT_A_SCHEMA_TYPE = 't70/types/not-a-schema';

let env;
let serial = 0;

before(async () => {
  env = await startProviderSystem('70');
  await env.provider.registerType(DRIVE_TYPE, driveSchemaPath);
  await env.provider.registerTypeVariant(NOT_A_SCHEMA_TYPE, Buffer.alloc(16, 7));
});
after(async () => {
  await env?.cleanup();
});

const client = (method, ...args) => env.client.call(method, ...args);

// A node whose reads answer `value` (and then what was last written), whose
// metadata answers `metadata` when given (else the broker's default), and
// which records the data of each read and write.
async function node({ value = null, type, metadata } = {}) {
  const address = `t70/node${++serial}`;
  const state = { value, type, reads: [], writes: [], metadataReads: 0 };
  const answer = (result) =>
    state.type === undefined ? result.setResult(0, state.value) : result.setResult(0, state.value, state.type);
  const callbacks = {
    onRead(_address, data, result) {
      state.reads.push(data);
      answer(result);
    },
    onWrite(_address, data, result) {
      state.writes.push(data);
      state.value = data.value;
      state.type = data.type;
      answer(result);
    },
  };
  state.metadata = metadata;
  if (metadata !== undefined) {
    callbacks.onMetadata = (_address, result) => {
      state.metadataReads += 1;
      if (Buffer.isBuffer(state.metadata)) result.setResult(0, state.metadata, 'flatbuffers');
      else result.setResult(0, state.metadata);
    };
  }
  await env.provider.registerNode(address, callbacks);
  return { address, state };
}

const driveNode = (references) =>
  node({ value: driveValue, type: 'flatbuffers', metadata: encodeNodeMetadata({ references }) });

describe('readJson and writeJson without types', () => {
  it('reads a plain number as its JSON text, with one read and no metadata read', async () => {
    const n = await node({ value: 42, type: 'int32', metadata: encodeNodeMetadata({}) });
    assert.deepEqual(await client('readJson', n.address), { value: '42', type: 'string' });
    assert.equal(n.state.reads.length, 1);
    assert.equal(n.state.metadataReads, 0);
  });

  it('reads every kind of value in the untyped form, one line or indented', async () => {
    const cases = [
      [1.5, 'double', [], '1.5'],
      ['héllo "x"', 'string', [], '"héllo \\"x\\""'],
      [true, 'bool8', [], 'true'],
      [7, 'uint16', [], '{"type":"uint16","value":7}'],
      [-9007199254740993n, 'int64', [], '{"type":"int64","value":-9007199254740993}'],
      [[1, 2], 'arint8', [2], '{\n  "type": "arint8",\n  "value": [\n    1,\n    2\n  ]\n}'],
      [['a', ''], 'arstring', [0], '{\n"type": "arstring",\n"value": [\n"a",\n""\n]\n}'],
      [new Date(Date.UTC(2024, 4, 6, 7, 8, 9, 123)), 'timestamp', [],
        '{"type":"timestamp","value":"2024-05-06T07:08:09.1230000Z"}'],
    ];
    for (const [value, type, indent, json] of cases) {
      const n = await node({ value, type });
      assert.deepEqual(await client('readJson', n.address, ...indent), { value: json, type: 'string' }, type);
    }
  });

  it('hands the parsed argument to the read; an empty argument is not parsed', async () => {
    const n = await node({ value: 1, type: 'int32' });
    await client('readJson', n.address, 2, '{"type":"uint8","value":200}');
    await client('readJson', n.address, 2, '');
    assert.deepEqual(n.state.reads, [{ value: 200, type: 'uint8' }, { value: null, type: 'unknown' }]);
  });

  it('gives back the argument text when the read leaves no value', async () => {
    const n = await node({ value: null });
    const arg = '  [ 1, 2 ] ';
    assert.deepEqual(await client('readJson', n.address, 0, arg), { value: arg, type: 'string' });
  });

  it('writes parsed values, and an unknown value for empty text', async () => {
    const n = await node({ value: 0, type: 'int32' });
    const ok = { value: 0, text: 'OV_OK', isGood: true, isBad: false };
    assert.deepEqual(await client('writeJson', n.address, '[1.25, 2]'), ok);
    assert.deepEqual(await client('writeJson', n.address, '{"type":"arstring","value":["x","y"]}'), ok);
    assert.deepEqual(await client('writeJson', n.address, ''), ok);
    assert.deepEqual(n.state.writes, [
      { value: new Float64Array([1.25, 2]), type: 'ardouble' },
      { value: ['x', 'y'], type: 'arstring' },
      { value: null, type: 'unknown' },
    ]);
  });
});

describe('readJson and writeJson of a FlatBuffers node through its metadata', () => {
  it('reads the value as the JSON of its schema (readType serves the output)', async () => {
    const n = await driveNode({ readType: DRIVE_TYPE });
    const { value, type } = await client('readJson', n.address);
    assert.equal(type, 'string');
    const drive = JSON.parse(value);
    assert.equal(drive.name, 'conveyor');
    assert.deepEqual(drive.axes.map((a) => [a.name, a.position, a.enabled]), [['x', 10.25, true], ['y', -3.5, false]]);
    assert.equal(drive.mode, 'Position');
    assert.equal(n.state.metadataReads, 1);
  });

  it('parses a typed read argument with the readType fallback too', async () => {
    const n = await driveNode({ readType: DRIVE_TYPE });
    await client('readJson', n.address, 0, '{"name": "filter", "speed": 3}');
    const [data] = n.state.reads;
    assert.equal(data.type, 'flatbuffers');
    const name = await client('getDataFromFlatbuffers', Buffer.from(data.value), driveSchema, 'name');
    assert.deepEqual(name, { value: 'filter', type: 'string' });
  });

  it('prefers the specific roles over the fallbacks', async () => {
    // The fallbacks point at a type that cannot convert anything.
    const n = await driveNode({
      readType: NOT_A_SCHEMA_TYPE, readOutType: DRIVE_TYPE,
      writeType: NOT_A_SCHEMA_TYPE, writeInType: DRIVE_TYPE, writeOutType: DRIVE_TYPE,
    });
    assert.equal(JSON.parse((await client('readJson', n.address)).value).name, 'conveyor');
    await client('writeJson', n.address, '{"name": "renamed", "serial": 18446744073709551615}');
    const written = Buffer.from(n.state.writes[0].value);
    assert.deepEqual(await client('getDataFromFlatbuffers', written, driveSchema, 'serial'),
      { value: 18446744073709551615n, type: 'uint64' });
    assert.equal(JSON.parse((await client('readJson', n.address)).value).name, 'renamed');
  });

  it('finds the role among many references, wherever it sorts', async () => {
    const n = await driveNode({});
    const names = ['a', 'read', 'readTypd', 'readTypf', 'readTypeX', 'writeType', 'zz', 'readOutTyp'];
    for (let before = 0; before <= names.length; ++before) {
      const references = Object.fromEntries(names.slice(0, before).map((name) => [name, NOT_A_SCHEMA_TYPE]));
      references.readType = DRIVE_TYPE;
      n.state.metadata = encodeNodeMetadata({ references });
      assert.equal(JSON.parse((await client('readJson', n.address)).value).name, 'conveyor', `${before} others`);
    }
  });

  it('fails a write whose answer cannot be converted, after writing', async () => {
    const n = await driveNode({ writeInType: DRIVE_TYPE });
    await rejectsWith(client('writeJson', n.address, '{"name": "kept"}'), Error, "OV_INVALID_ADDRESS: can't read type");
    assert.equal(n.state.writes.length, 1);
    assert.deepEqual(await client('getDataFromFlatbuffers', Buffer.from(n.state.writes[0].value), driveSchema, 'name'),
      { value: 'kept', type: 'string' });
  });
});

describe('failures', () => {
  it('reports argument and count errors before anything else', async () => {
    const buf = Buffer.alloc(16);
    const cases = [
      [['readJson'], TypeError, 'exactly 1, 2 or 3 argument(s) expected'],
      [['readJson', 'a', 1, '', 4], TypeError, 'exactly 1, 2 or 3 argument(s) expected'],
      [['readJson', 5], TypeError, "argument 'address' invalid"],
      [['readJson', 'a', '2'], TypeError, "argument 'indentStep' invalid"],
      [['readJson', 'a', 2, {}], TypeError, "argument 'arg' invalid"],
      [['writeJson', 'a'], TypeError, 'exactly 2 argument(s) expected'],
      [['writeJson', 1, 'x'], TypeError, "argument 'address' invalid"],
      [['writeJson', 'a', 1], TypeError, "argument 'json' invalid"],
      [['getDataFromFlatbuffers', buf, buf], TypeError, 'exactly 3 argument(s) expected'],
      [['getDataFromFlatbuffers', 'x', buf, 'q'], TypeError, "argument 'flatbuffersValue' invalid"],
      [['getDataFromFlatbuffers', buf, [], 'q'], TypeError, "argument 'flatbuffersType' invalid"],
      [['getDataFromFlatbuffers', buf, buf, 5], TypeError, "argument 'query' invalid"],
    ];
    for (const [[method, ...args], ErrorClass, message] of cases) {
      await rejectsWith(client(method, ...args), ErrorClass, message);
    }
  });

  it('a disposed client refuses all three after checking the arguments', async () => {
    const stopped = await disposedClient(env.ipcPath);
    const DISPOSED = 'object already disposed and unusable';
    await rejectsWith(stopped.readJson('a'), Error, DISPOSED);
    await rejectsWith(stopped.writeJson('a', '1'), Error, DISPOSED);
    await rejectsWith(stopped.getDataFromFlatbuffers(driveValue, driveSchema, 'name'), Error, DISPOSED);
    await rejectsWith(stopped.readJson('a', 'x'), TypeError, "argument 'indentStep' invalid");
  });

  it('readJson rejects with a TypeError "<code> <detail>"', async () => {
    const unparsable = '{"speed": oops}';
    const cases = [
      ['no provider', { address: 't70/nobody' }, [], 'OV_INVALID_ADDRESS '],
      ['metadata not flatbuffers', { value: 1, type: 'int32', metadata: 'text' }, [0, unparsable],
        'OV_TYPE_MISMATCH can\'t read type'],
      ['metadata of 11 bytes', { value: 1, type: 'int32', metadata: Buffer.alloc(11) }, [0, unparsable],
        'OV_TYPE_MISMATCH can\'t read type'],
      ['no type references', { value: driveValue, type: 'flatbuffers', metadata: encodeNodeMetadata({}) }, [],
        'OV_INVALID_ADDRESS can\'t read type'],
      ['reference without an address',
        { value: driveValue, type: 'flatbuffers', metadata: encodeNodeMetadata({ references: { readType: null } }) },
        [], 'OV_INVALID_ADDRESS can\'t read type'],
      ['type address nobody serves',
        { value: driveValue, type: 'flatbuffers', metadata: encodeNodeMetadata({ references: { readType: 't70/none' } }) },
        [], 'OV_INVALID_ADDRESS can\'t read type'],
      ['type that is no schema',
        { value: driveValue, type: 'flatbuffers',
          metadata: encodeNodeMetadata({ references: { readType: NOT_A_SCHEMA_TYPE } }) },
        [], 'OV_TYPE_MISMATCH unable to generate json'],
    ];
    for (const [label, spec, args, message] of cases) {
      const n = spec.address ? { address: spec.address, state: { reads: [] } } : await node(spec);
      await assert.rejects(client('readJson', n.address, ...args), (error) => {
        assert.equal(error.constructor, TypeError, label);
        assert.equal(error.message, message, label);
        return true;
      });
      if (args[1] === unparsable) assert.equal(n.state.reads.length, 0, `${label}: the node is not read`);
    }
  });

  it('readJson passes the parser\'s explanation of a typed argument on', async () => {
    const n = await driveNode({ readType: DRIVE_TYPE });
    await assert.rejects(client('readJson', n.address, 0, '{"speed": "fast"}'), (error) => {
      assert.equal(error.constructor, TypeError);
      assert.match(error.message, /^OV_INVALID_VALUE \d+: \d+: error: .+/);
      return true;
    });
    assert.equal(n.state.reads.length, 0);
  });

  it('writeJson rejects with an Error "<code>: <detail>" and does not write', async () => {
    const noTypes = await node({ value: 1, type: 'int32', metadata: encodeNodeMetadata({ references: { readType: DRIVE_TYPE } }) });
    await rejectsWith(client('writeJson', noTypes.address, '{"name": 1'), Error, "OV_INVALID_ADDRESS: can't read type");
    const typed = await driveNode({ writeType: DRIVE_TYPE });
    await assert.rejects(client('writeJson', typed.address, '{"nonsense": 1}'), (error) => {
      assert.equal(error.constructor, Error);
      assert.match(error.message, /^OV_INVALID_VALUE: \d+: \d+: error: unknown field: nonsense/);
      return true;
    });
    assert.equal(noTypes.state.writes.length + typed.state.writes.length, 0);
  });

  it('fails for a value without JSON (text that is not UTF-8) with its own code, not a missing type', async () => {
    const address = `t70/latin1/${++serial}`;
    const child = spawn(testProvider, [env.ipcPath, address, 'latin1'], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(readline.createInterface({ input: child.stdout }), 'line');
      assert.equal(line, 'registered');
      await rejectsWith(client('readJson', address), TypeError, 'OV_INVALID_VALUE unable to generate json');
      await rejectsWith(client('writeJson', address, '1'), Error, 'OV_INVALID_VALUE: unable to generate json');
    } finally {
      child.kill();
    }
  });

  it('refuses JSON nested beyond the limit without crashing, typed or not', async () => {
    const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
    const untyped = await node({ value: 1, type: 'int32' });
    const typed = await driveNode({ writeType: DRIVE_TYPE });
    const texts = [nested(300000), `{"type":"ardouble","value":[${nested(300000)}]}`, '{"a":'.repeat(300000)];
    for (const text of texts) {
      await rejectsWith(client('writeJson', untyped.address, text), Error, "OV_INVALID_ADDRESS: can't read type");
      await assert.rejects(client('writeJson', typed.address, text), /^Error: OV_INVALID_VALUE: \d+: \d+: error: /);
    }
    assert.equal(untyped.state.writes.length + typed.state.writes.length, 0);
    assert.deepEqual(await client('readJson', untyped.address), { value: '1', type: 'string' }, 'the client lives on');
  });
});

describe('getDataFromFlatbuffers', () => {
  const query = (q, value = driveValue, type = driveSchema) => client('getDataFromFlatbuffers', value, type, q);

  it('picks nested fields, vector elements and whole parts in their own types', async () => {
    const cases = [
      ['name', { value: 'conveyor', type: 'string' }],
      ['limits.max', { value: 2.5, type: 'float' }],
      ['mode', { value: 2, type: 'int8' }],
      ['axes[1].name', { value: 'y', type: 'string' }],
      ['axes[1].enabled', { value: false, type: 'bool8' }],
      ['axes[0].enabled', { value: true, type: 'bool8' }], // absent: the schema's default
      ['samples', { value: new Int32Array([1, -2, 3]), type: 'arint32' }],
      ['samples[1]', { value: -2, type: 'int32' }],
      ['tags', { value: ['belt', 'line 2'], type: 'arstring' }],
      ['alarm.text', { value: 'overheated', type: 'string' }],
      ['detail.name', { value: 'z', type: 'string' }],
      ['temperature', { value: 20.5, type: 'float' }],
    ];
    for (const [q, expected] of cases) assert.deepEqual(await query(q), expected, q);
  });

  it('gives a sub-table as a buffer of its own', async () => {
    const axis = await query('axes[1]');
    assert.equal(axis.type, 'flatbuffers');
    const whole = await query('');
    assert.deepEqual(Buffer.from(whole.value), driveValue);
  });

  it('answers bad queries and corrupt buffers with codes', async () => {
    const truncated = driveValue.subarray(0, driveValue.length - 40);
    const cases = [
      ['nope', undefined, undefined, 'OV_INVALID_ADDRESS'],
      ['axes[2]', undefined, undefined, 'OV_INVALID_ADDRESS'],
      ['name.first', undefined, undefined, 'OV_INVALID_ADDRESS'],
      ['axes', undefined, undefined, 'OV_TYPE_MISMATCH'],
      ['axes[', undefined, undefined, 'OV_INVALID_VALUE'],
      ['.name', undefined, undefined, 'OV_INVALID_VALUE'],
      ['name', truncated, undefined, 'OV_INVALID_VALUE'],
      ['name', Buffer.alloc(0), undefined, 'OV_INVALID_VALUE'],
      ['name', undefined, Buffer.from('not a schema at all'), 'OV_TYPE_MISMATCH'],
      ['name', undefined, driveSchema.subarray(0, 100), 'OV_TYPE_MISMATCH'],
    ];
    for (const [q, value, type, code] of cases) await rejectsWith(query(q, value, type), Error, code);
  });
});

describe('metadata as an object', () => {
  it('decodes what a provider answers and the broker\'s default metadata', async () => {
    const declared = { nodeClass: 'Variable', displayName: 'Drive 1', references: { writeType: 'w', readType: 'r' } };
    const n = await node({ value: 1, type: 'int32', metadata: encodeNodeMetadata(declared) });
    const read = await client('readMetadata', n.address);
    assert.equal(read.type, 'flatbuffers');
    const decoded = decodeNodeMetadata(read.value);
    assert.equal(decoded.nodeClass, 'Variable');
    assert.equal(decoded.displayName, 'Drive 1');
    assert.deepEqual(Object.keys(decoded.references), ['readType', 'writeType']);

    const plain = await node({ value: 1, type: 'int32' });
    const fallback = decodeNodeMetadata((await client('readMetadata', plain.address)).value);
    assert.equal(fallback.displayName, plain.address.split('/').pop());
    assert.deepEqual(fallback.references, {});
  });
});
