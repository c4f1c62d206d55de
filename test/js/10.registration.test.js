'use strict';
// Module entry and class registration: what require() returns, the method
// tables written by hand, the receiver check of every method and the
// constructors' failures.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { messages, failsWith, throwsWith } = require('./fixtures/expect');

const modulePath = path.resolve(__dirname, '../../build/lib/vantix-orvane-native.node');
// The file require('../..') loads: the sanitizer run points elsewhere.
const loadedModulePath = path.join(process.env.ORVANE_BUILD_DIR || path.resolve(__dirname, '../../build'), 'lib',
  'vantix-orvane-native.node');
// The native module itself: the package's index.js adds exports of its own beside the classes.
const native = require(loadedModulePath);
const { OrvaneSystem, Client, Provider, Subscription, ProviderNodeResult } = native;

const methodTables = {
  Subscription: ['getId', 'subscribe', 'subscribeMulti', 'modify', 'unsubscribe', 'unsubscribeMulti', 'unsubscribeAll'],
  Client: [
    'isConnected', 'getConnectionStatus', 'getAuthToken', 'setTimeout', 'ping', 'getDataFromFlatbuffers', 'browse',
    'bulkBrowse', 'write', 'bulkWrite', 'writeJson', 'read', 'bulkRead', 'readJson', 'readMetadata',
    'bulkReadMetadata', 'create', 'bulkCreate', 'remove', 'bulkRemove', 'createSubscription',
  ],
  Provider: [
    'isConnected', 'getAuthToken', 'publishEvent', 'getRegisteredNodePaths', 'getRejectedNodePaths',
    'getRegisteredType', 'registerType', 'registerTypeVariant', 'unregisterType', 'registerNode', 'unregisterNode',
    'start', 'stop',
  ],
  ProviderNodeResult: ['setResult'],
  OrvaneSystem: ['start', 'stop', 'getIpcPath', 'isStarted', 'createClient', 'createProvider'],
};

const { count0, count1, count2, count3, count23, count123, invalid } = messages;

// How each method of a live object reports a call with too many arguments
// and a call whose first argument has the wrong type. Together they tell
// the methods apart far enough to catch entries of the table that point at
// another member.
const fingerprints = {
  Client: [
    ['isConnected', 'throw', count0, null],
    ['getConnectionStatus', 'throw', count0, null],
    ['getAuthToken', 'throw', count0, null],
    ['setTimeout', 'throw', count2, [[5, 1], invalid('timeoutSetting')]],
    ['ping', 'reject', count0, null],
    ['getDataFromFlatbuffers', 'reject', count3, null],
    ['browse', 'reject', count1, [[5], invalid('address')]],
    ['bulkBrowse', 'reject', count1, [[5], invalid('addresses')]],
    ['write', 'reject', count23, [[5, 1], invalid('address')]],
    ['bulkWrite', 'reject', count23, [[5, []], invalid('addresses')]],
    ['writeJson', 'reject', count2, null],
    ['read', 'reject', count123, [[5], invalid('address')]],
    ['bulkRead', 'reject', count123, [[5], invalid('addresses')]],
    ['readJson', 'reject', count123, null],
    ['readMetadata', 'reject', count1, [[5], invalid('address')]],
    ['bulkReadMetadata', 'reject', count1, [[5], invalid('addresses')]],
    ['create', 'reject', count23, [[5, 1], invalid('address')]],
    ['bulkCreate', 'reject', count23, [[5, []], invalid('addresses')]],
    ['remove', 'reject', count1, [[5], invalid('address')]],
    ['bulkRemove', 'reject', count1, [[5], invalid('addresses')]],
    ['createSubscription', 'reject', count2, null],
  ],
  Provider: [
    ['isConnected', 'throw', count0, null],
    ['getAuthToken', 'throw', count0, null],
    ['publishEvent', 'reject', count23, [[5, 1], invalid('eventInfoFlatbuffers')]],
    ['getRegisteredNodePaths', 'reject', count0, null],
    ['getRejectedNodePaths', 'reject', count0, null],
    ['getRegisteredType', 'reject', count1, [[5], invalid('address')]],
    ['registerType', 'reject', count2, [[5, 'x.bfbs'], invalid('address')]],
    ['registerTypeVariant', 'reject', count2, [[5, Buffer.alloc(4)], invalid('address')]],
    ['unregisterType', 'reject', count1, [[5], invalid('address')]],
    ['registerNode', 'reject', count23, [[5, {}], invalid('address')]],
    ['unregisterNode', 'reject', count1, [[5], invalid('address')]],
    ['start', 'reject', count0, null],
    ['stop', 'reject', count0, null],
  ],
};

describe('exports', () => {
  test('the five classes, in registration order, as constructor functions', () => {
    assert.deepEqual(Object.getOwnPropertyNames(native), Object.keys(methodTables));
    for (const name of Object.keys(methodTables)) {
      assert.equal(typeof native[name], 'function', name);
      assert.equal(native[name].name, name);
      assert.equal(typeof native[name].prototype, 'object', name);
    }
  });

  test('the module exports its two plain entry points', (t) => {
    const nm = spawnSync('nm', ['-D', '--defined-only', modulePath], { encoding: 'utf8', timeout: 20000 });
    if (nm.error) return t.skip('nm is not available');
    const exported = new Set(nm.stdout.split('\n').map((line) => line.trim().split(/\s+/).pop()));
    assert.ok(exported.has('napi_register_module_v1'));
    assert.ok(exported.has('node_api_module_get_api_version_v1'));
  });

  test('no static members on any class', () => {
    // Exactly the own properties that every plain sloppy-mode function has.
    const plain = Object.getOwnPropertyNames(new Function()).sort();
    for (const name of Object.keys(methodTables)) {
      assert.deepEqual(Object.getOwnPropertyNames(native[name]).sort(), plain, name);
      assert.deepEqual(Object.getOwnPropertySymbols(native[name]), [], name);
    }
  });
});

describe('prototypes', () => {
  for (const [name, methods] of Object.entries(methodTables)) {
    test(`${name}: own methods in their documented order`, () => {
      const proto = native[name].prototype;
      const names = Object.getOwnPropertyNames(proto);
      assert.deepEqual(names.filter((key) => key !== 'constructor'), methods);
      assert.equal(proto.constructor, native[name]);
      assert.deepEqual(Object.getOwnPropertySymbols(proto), []);
    });

    test(`${name}: methods are read-only, hidden from enumeration and fixed`, () => {
      const proto = native[name].prototype;
      for (const method of methods) {
        const descriptor = Object.getOwnPropertyDescriptor(proto, method);
        assert.equal(typeof descriptor.value, 'function', method);
        assert.equal(descriptor.writable, false, method);
        assert.equal(descriptor.enumerable, false, method);
        assert.equal(descriptor.configurable, false, method);
      }
      const enumerated = [];
      for (const key in proto) enumerated.push(key);
      assert.deepEqual(enumerated, []);

      const original = proto[methods[0]];
      assert.throws(() => {
        proto[methods[0]] = () => {};
      }, TypeError);
      // Function bodies are sloppy code: the assignment is ignored there.
      new Function('proto', 'name', 'proto[name] = null; delete proto[name];')(proto, methods[0]);
      assert.equal(proto[methods[0]], original);
    });
  }
});

describe('constructors', () => {
  test('every class called without new throws a TypeError', () => {
    for (const name of Object.keys(methodTables)) throwsWith(() => native[name](), TypeError, messages.withoutNew, name);
  });

  // Scripts cannot make the externals that the module passes, so every
  // construction from a script fails; each of these must throw at once.
  const failing = [
    [OrvaneSystem, [1], TypeError, invalid('ipcPath')],
    [OrvaneSystem, [null], TypeError, invalid('ipcPath')],
    [OrvaneSystem, ['a', 'b'], TypeError, messages.invalidNumberOfArguments],
    [Client, [], TypeError, count2],
    [Client, [1, 2], TypeError, invalid('OrvaneSystem')],
    [Provider, [], TypeError, count2],
    [Provider, [1, 2], TypeError, invalid('OrvaneSystem')],
    [Subscription, [], TypeError, count3],
    [Subscription, [1, Buffer.alloc(8), () => {}], TypeError, invalid('Client')],
    [ProviderNodeResult, [], TypeError, count1],
    [ProviderNodeResult, [{}], TypeError, invalid('responseCallbackContext')],
  ];
  for (const [Class, args, ErrorClass, message] of failing) {
    test(`new ${Class.name}(${args.map((a) => typeof a).join(', ')}) throws ${message}`, () => {
      throwsWith(() => new Class(...args), ErrorClass, message);
    });
  }

  test('instances of a subclass pass the receiver check', () => {
    class Derived extends OrvaneSystem {}
    const derived = new Derived('derived-path');
    assert.equal(derived.getIpcPath(), 'derived-path');
    assert.equal(OrvaneSystem.prototype.isStarted.call(derived), false);
  });
});

describe('receivers', () => {
  let ipcDir;
  let system;
  let client;
  let provider;

  before(async () => {
    ipcDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-10-'));
    system = new OrvaneSystem(ipcDir);
    await system.start(true);
    client = await system.createClient('ipc://');
    provider = await system.createProvider('ipc://');
  });

  after(async () => {
    if (system) await system.stop();
    fs.rmSync(ipcDir, { recursive: true, force: true });
  });

  test('every method refuses a plain object and an instance of another class', () => {
    const others = (name) => (name === 'OrvaneSystem' ? [client, provider] : [system, name === 'Client' ? provider : client]);
    for (const [name, methods] of Object.entries(methodTables)) {
      for (const method of methods) {
        const fn = native[name].prototype[method];
        for (const receiver of [{}, Object.create(native[name].prototype), ...others(name)]) {
          assert.throws(
            () => fn.call(receiver, 'a', 'b'),
            (error) => error instanceof Error,
            `${name}.${method} on ${receiver.constructor.name}`,
          );
        }
      }
    }
    // The objects that were passed as wrong receivers are unharmed.
    assert.equal(system.isStarted(), true);
    assert.equal(typeof client.isConnected(), 'boolean');
    assert.equal(typeof provider.isConnected(), 'boolean');
  });

  test('a second copy of the module, loaded from another path, refuses this copy\'s objects and back', (t) => {
    const copyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-10-copy-'));
    t.after(() => fs.rmSync(copyDir, { recursive: true, force: true }));
    const copyPath = path.join(copyDir, 'vantix-orvane-native.node');
    fs.copyFileSync(loadedModulePath, copyPath);
    const copy = require(copyPath);
    assert.notEqual(copy.OrvaneSystem, OrvaneSystem);
    const theirs = new copy.OrvaneSystem(path.join(ipcDir, 'theirs'));
    // Each copy serves its own objects...
    assert.equal(copy.OrvaneSystem.prototype.getIpcPath.call(theirs), path.join(ipcDir, 'theirs'));
    assert.equal(OrvaneSystem.prototype.getIpcPath.call(system), ipcDir);
    // ...and neither reads the other's, whose layout and state it does not
    // know. V8 refuses a receiver made by another class template first
    // ("Illegal invocation"); the module's own type tags, drawn at random
    // by each copy, are the line behind it ("Invalid argument").
    const crossed = [
      [copy.OrvaneSystem.prototype.getIpcPath, system],
      [copy.OrvaneSystem.prototype.isStarted, system],
      [copy.Client.prototype.isConnected, client],
      [copy.Provider.prototype.isConnected, provider],
      [OrvaneSystem.prototype.getIpcPath, theirs],
      [OrvaneSystem.prototype.isStarted, theirs],
    ];
    for (const [method, receiver] of crossed) {
      assert.throws(
        () => method.call(receiver),
        (error) =>
          (error.constructor === TypeError && error.message === 'Illegal invocation') ||
          (error.constructor === Error && error.message === 'Invalid argument'),
        `${method.name} on the other copy's ${receiver.constructor.name}`,
      );
    }
    assert.equal(system.getIpcPath(), ipcDir);
    assert.equal(theirs.getIpcPath(), path.join(ipcDir, 'theirs'));
  });

  test('OrvaneSystem methods reach their own members', async () => {
    const fresh = new OrvaneSystem(path.join(ipcDir, 'unstarted'));
    assert.equal(fresh.getIpcPath(), path.join(ipcDir, 'unstarted'));
    assert.equal(fresh.isStarted(), false);
    await failsWith('reject', () => fresh.start('yes'), TypeError, invalid('startBroker'));
    await failsWith('reject', () => fresh.stop(1), TypeError, count0);
    await failsWith('reject', () => fresh.createClient(), TypeError, count1);
    await failsWith('reject', () => fresh.createProvider(), TypeError, invalid('remote'));
    await failsWith('throw', () => fresh.getIpcPath(1), TypeError, count0);
    await failsWith('throw', () => fresh.isStarted(1), TypeError, count0);
  });

  for (const [className, rows] of Object.entries(fingerprints)) {
    test(`${className} methods reach their own members`, async () => {
      const object = className === 'Client' ? client : provider;
      assert.deepEqual(
        rows.map(([method]) => method),
        methodTables[className],
      );
      for (const [method, kind, countMessage, typeProbe] of rows) {
        await failsWith(kind, () => object[method](1, 2, 3, 4), TypeError, countMessage, method);
        if (typeProbe) await failsWith(kind, () => object[method](...typeProbe[0]), TypeError, typeProbe[1], method);
      }
    });
  }
});
