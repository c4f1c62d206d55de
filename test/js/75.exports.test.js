'use strict';
// What the package's index.js adds beside the five classes: result codes by
// name, the value type names, and the NodeMetadata builder and reader; each
// checked against what the running module and middleware actually do.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const pkg = require('../..');
const { ResultCode, resultCodeName, VariantTypeNames, VariantTypeAliases, schemas } = pkg;
const { startBroker, connect, rootDir } = require('./fixtures/broker');
const { startProviderSystem } = require('./fixtures/provider-system');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(rootDir, 'build');

describe('the five classes', () => {
  test('are the native module\'s own constructors, unwrapped', () => {
    const native = require(path.join(buildDir, 'lib', 'vantix-orvane-native.node'));
    for (const name of ['Subscription', 'Client', 'Provider', 'ProviderNodeResult', 'OrvaneSystem']) {
      assert.equal(pkg[name], native[name], name);
    }
  });
});

describe('ResultCode and resultCodeName', () => {
  test('name codes as the module does: every bad code a provider answers rejects with the same name', async (t) => {
    const env = await startProviderSystem('codes');
    t.after(() => env.cleanup());
    await env.provider.registerNode('codes/**', {
      onRead: (address, data, result) => result.setResult(data.value, null),
    });
    const unlisted = [0x80010008, 0x80050001, 0x80000000];
    const badCodes = [...Object.values(ResultCode).filter((code) => code >= 0x80000000), ...unlisted];
    for (const code of badCodes) {
      await assert.rejects(env.client.call('read', 'codes/x', code, 'uint32'), { message: resultCodeName(code) },
        `0x${code.toString(16)}`);
    }
  });

  // Each code of the space the middleware numbers its codes in (good codes
  // up to 0xFF, bad ones in facilities 0x8000 to 0x80FF) is answered by a
  // provider and named by the module: a code that the module's table and
  // ResultCode do not both hold, or name differently, shows here.
  test('hold the same codes as the module: none that only one of them names', async (t) => {
    const env = await startProviderSystem('allcodes');
    t.after(() => env.cleanup());
    await env.provider.registerNode('allcodes/**', {
      onRead: (address, data, result) => {
        const code = Number.parseInt(address.slice('allcodes/'.length), 16);
        if (code >= 0x80000000) result.setResult(code, null);
        else result.setResult(code, 1, 'uint32');
      },
    });
    const codes = [];
    for (let code = 0; code <= 0xff; ++code) codes.push(code);
    for (let facility = 0x8000; facility <= 0x80ff; ++facility) {
      for (let number = 0; number <= 0xff; ++number) codes.push(((facility << 16) | number) >>> 0);
    }
    const named = [];
    for (let i = 0; i < codes.length; i += 8192) {
      const part = codes.slice(i, i + 8192);
      const entries = await env.client.call('bulkRead', part.map((code) => `allcodes/${code.toString(16)}`));
      entries.forEach(({ result }, k) => {
        assert.equal(result.value, part[k], entries[k].address);
        if (result.text !== 'unknown') named.push([result.text, result.value]);
      });
    }
    assert.deepEqual(Object.fromEntries(named), { ...ResultCode });
  });

  test('the table: unsigned values, and lookups by any form of a code', () => {
    const cases = [
      [0, 'OV_OK'],
      [2, 'OV_OK_WITH_ERRORS'],
      [3, 'unknown'],
      [0x80000001, 'OV_FAILED'],
      [-2147483647, 'OV_FAILED'], // the same 32 bits read as signed
      [0x80010008, 'unknown'],
      [0x8006000a, 'OV_RT_WOULD_BLOCK'],
      [0x8001001b, 'OV_WOULD_BLOCK'],
      [0x80060003, 'OV_RT_WRONGREVISON'],
      [{ value: 0x80010001, text: 'OV_INVALID_ADDRESS', isGood: false, isBad: true }, 'OV_INVALID_ADDRESS'],
      [1.5, 'unknown'],
      ['0', 'unknown'],
      [null, 'unknown'],
    ];
    for (const [code, name] of cases) assert.equal(resultCodeName(code), name, String(code));
    assert.equal(Object.keys(ResultCode).length, 51);
    assert.equal(ResultCode.OV_INVALID_ADDRESS, 2147549185);
    for (const [name, code] of Object.entries(ResultCode)) assert.equal(resultCodeName(code), name);
    assert.ok(Object.isFrozen(ResultCode));
  });
});

describe('VariantTypeNames', () => {
  let broker;
  let connection;
  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    connection = await connect(broker.ipcPath);
  });
  after(async () => {
    await connection?.system.stop();
    await broker?.stop();
  });

  // A value of every type that a node can hold.
  const samples = {
    bool8: true, int8: -1, uint8: 1, int16: -1, uint16: 1, int32: -1, uint32: 1, int64: -1n, uint64: 1n,
    float: 1.5, double: 1.5, string: 's', arbool8: [true], arint8: [1], aruint8: [1], arint16: [1], aruint16: [1],
    arint32: [1], aruint32: [1], arint64: [1n], aruint64: [1n], arfloat: [1.5], ardouble: [1.5], arstring: ['a'],
    raw: Buffer.from([1]), flatbuffers: Buffer.alloc(16), timestamp: new Date(0), artimestamp: [new Date(0)],
  };

  test('are the names the module gives values back with, and the aliases name the same types', async () => {
    const { client } = connection;
    assert.deepEqual(Object.keys(samples).sort(), VariantTypeNames.filter((n) => n !== 'unknown' && n !== 'empty').sort());
    for (const [name, value] of Object.entries(samples)) {
      await client.create(`mem/types/${name}`, value, name);
      assert.equal((await client.read(`mem/types/${name}`)).type, name);
    }
    for (const [alias, name] of Object.entries(VariantTypeAliases)) {
      await client.create(`mem/aliases/${alias}`, samples[name], alias);
      assert.equal((await client.read(`mem/aliases/${alias}`)).type, name, alias);
    }
    assert.equal(VariantTypeNames.length, 30);
    assert.equal(VariantTypeNames[0], 'unknown');
    assert.equal(VariantTypeNames[29], 'empty');
  });
});

describe('schemas.NodeMetadata', () => {
  test('round-trips every field, with keyed lists sorted by their key in byte order', () => {
    const fields = {
      nodeClass: 'Variable',
      operations: { read: true, write: false, create: false, remove: true, browse: false },
      description: 'tank level',
      descriptionUrl: 'https://example.invalid/level',
      displayName: 'Level',
      displayFormat: 'Hex',
      unit: 'm³',
      extensions: [{ key: 'zeta', value: '1' }, { key: 'alpha', value: null }],
      // 'Z' (0x5A) sorts before 'a' (0x61) in byte order, unlike a locale comparison.
      references: [{ role: 'readType', target: 'types/orvane/double' }, { role: 'Zone', target: 'plant/zone' }],
      descriptionTranslations: [{ language: 'fr', text: 'niveau' }, { language: 'de', text: 'Füllstand' }],
      displayNameTranslations: [],
    };
    const read = schemas.NodeMetadata.read(schemas.NodeMetadata.build(fields));
    assert.deepEqual(read, {
      ...fields,
      extensions: [{ key: 'alpha', value: null }, { key: 'zeta', value: '1' }],
      references: [{ role: 'Zone', target: 'plant/zone' }, { role: 'readType', target: 'types/orvane/double' }],
      descriptionTranslations: [{ language: 'de', text: 'Füllstand' }, { language: 'fr', text: 'niveau' }],
    });
  });

  test('reads what the middleware answers to readMetadata, from a {value, type} result as it is', async () => {
    const broker = await startBroker({ memory: ['mem/**'] });
    const { system, client } = await connect(broker.ipcPath);
    try {
      await client.create('mem/level', 1.5, 'double');
      const metadata = schemas.NodeMetadata.read(await client.readMetadata('mem/level'));
      assert.equal(metadata.displayName, 'level');
      assert.equal(metadata.operations.read, true);
    } finally {
      await system.stop();
      await broker.stop();
    }
  });

  test('refuses what it cannot build or read, naming the problem', () => {
    const refusals = [
      [() => schemas.NodeMetadata.build({ nodeClas: 'Variable' }), /unknown field 'nodeClas'/],
      [() => schemas.NodeMetadata.build({ nodeClass: 'Var' }), /nodeClass: "Var" is none of Node, Method/],
      [() => schemas.NodeMetadata.build({ references: [{ target: 'x' }] }), /NodeReference\.role: required/],
      [() => schemas.NodeMetadata.build({ references: 'readType' }), /references: expected an array/],
      [() => schemas.NodeMetadata.build(null), /expected an object/],
      [() => schemas.NodeMetadata.read(Buffer.alloc(11)), /too short/],
      [() => schemas.NodeMetadata.read('not bytes'), /expected a Buffer/],
    ];
    for (const [call, message] of refusals) assert.throws(call, { name: 'TypeError', message });
    assert.equal(schemas.NodeMetadata.read(schemas.NodeMetadata.build({ nodeClass: 8 })).nodeClass, 'Variable');
  });

  test('the checked-in generated code is what the schemas generate', (t) => {
    if (!fs.existsSync(path.join(rootDir, 'node_modules', 'typescript', 'bin', 'tsc'))) return t.skip('typescript is not installed');
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-generated-'));
    t.after(() => fs.rmSync(out, { recursive: true, force: true }));
    const run = spawnSync('bash', [path.join(rootDir, 'scripts', 'generate-schemas.sh'), out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const listing = (dir) => fs.readdirSync(dir, { recursive: true }).filter((f) => f.endsWith('.js') || f.endsWith('.ts')).sort();
    const checkedIn = path.join(rootDir, 'lib', 'generated');
    assert.deepEqual(listing(out), listing(checkedIn));
    for (const file of listing(out)) {
      assert.equal(fs.readFileSync(path.join(out, file), 'utf8'), fs.readFileSync(path.join(checkedIn, file), 'utf8'), file);
    }
  });
});

describe('schemas.SubscriptionProperties and EventInfo', () => {
  const rules = [
    { valueType: 'SamplingInterval', value: { milliseconds: 20n } },
    { valueType: 'Queue', value: { size: 4, discardPolicy: 'DiscardNewest' } },
    { valueType: 'PublishLimit', value: { maxNotifications: 10 } },
    { valueType: 'DataChangeFilter', value: { deadBand: 0.5, deadBandKind: 'Absolute', reportErrors: false, initialValue: true } },
    { valueType: 'Publishing', value: { enabled: true } },
    { valueType: 'SampleTimeout', value: { milliseconds: 300 } },
    { valueType: 'EngineeringRange', value: { low: -1, high: 1 } },
  ];

  test('build what the module accepts, every rule kind, and read back as built', async (t) => {
    const fields = { id: 'every-rule', publishIntervalMs: 25, keepAliveMs: 0, errorIntervalMs: 1000, properties: rules };
    const buffer = schemas.SubscriptionProperties.build(fields);
    assert.deepEqual(schemas.SubscriptionProperties.read(buffer), fields);
    const broker = await startBroker({ memory: ['mem/**'] });
    const { system, client } = await connect(broker.ipcPath);
    t.after(async () => {
      await system.stop();
      await broker.stop();
    });
    const subscription = await client.createSubscription(buffer, () => {});
    assert.equal(subscription.getId(), 'every-rule');
    // The short form builds the same kind of table.
    const short = schemas.SubscriptionProperties.read(schemas.subscriptionProperties({ id: 's', samplingIntervalMs: 20 }));
    assert.deepEqual(short.properties, [{ valueType: 'SamplingInterval', value: { milliseconds: 20n } }]);
  });

  test('refuse a rule without its kind, or with a field of another kind', () => {
    assert.throws(() => schemas.SubscriptionProperties.build({ id: 'x', properties: [{ value: { size: 1 } }] }),
      { name: 'TypeError', message: /Property\.value: set valueType/ });
    assert.throws(() => schemas.SubscriptionProperties.build({ id: 'x', properties: [{ valueType: 'Queue', value: { milliseconds: 1 } }] }),
      { name: 'TypeError', message: /Queue: unknown field 'milliseconds'/ });
    assert.throws(() => schemas.SubscriptionProperties.build({ id: 'x', properties: [{ valueType: 'SamplingInterval', value: { milliseconds: 1.5 } }] }),
      { name: 'TypeError', message: /SamplingInterval\.milliseconds: expected an integer/ });
  });

  test('EventInfo round-trips, with its timestamp as ticks', () => {
    const fields = { address: 'plant/alarm', sourceTimestamp: 133000000000000000n, eventType: 'limit', severity: 3, message: 'too hot' };
    assert.deepEqual(schemas.EventInfo.read(schemas.EventInfo.build(fields)), fields);
  });
});
