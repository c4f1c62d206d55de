'use strict';
// OrvaneSystem: construction, start and stop, the argument checks and their
// order, the result objects, and the system's hold on its children.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { spawnSync } = require('node:child_process');

const { OrvaneSystem } = require('../..');
const { messages, rejectsWith, throwsWith } = require('./fixtures/expect');
const { startBroker } = require('./fixtures/broker');
const { ipcDirs } = require('./fixtures/ipc-dirs');

const { count0, count1, disposed, invalid } = messages;
const okResult = { value: 0, text: 'OV_OK', isGood: true, isBad: false };

const ipcDir = ipcDirs('20');

// The member's Promise must be settled by the time the member returns.
function settled(promise) {
  assert.ok(promise instanceof Promise);
  assert.ok(!util.inspect(promise).includes('<pending>'), util.inspect(promise));
  return promise;
}

function assertResultObject(result, expected) {
  assert.deepEqual(result, expected);
  assert.deepEqual(Object.keys(result), ['value', 'text', 'isGood', 'isBad']);
  assert.equal(Object.getPrototypeOf(result), Object.prototype);
  assert.ok(Object.isFrozen(result));
}

// Finalisation runs some time after the collection; give it bounded turns.
async function collectUntil(condition) {
  for (let turn = 0; turn < 100; turn++) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
    if (condition()) return true;
  }
  return false;
}

describe('construction', () => {
  const cases = [
    ['no argument', [], ''],
    ['undefined', [undefined], ''],
    ['a string', ['some/dir'], 'some/dir'],
    ['a string beyond ASCII', ['dir-é-ü-€'], 'dir-é-ü-€'],
    ['null', [null], [TypeError, invalid('ipcPath')]],
    ['a number', [7], [TypeError, invalid('ipcPath')]],
    ['an object', [{}], [TypeError, invalid('ipcPath')]],
    // The file system would see only the part before the NUL.
    ['a string with a NUL inside', ['dir\0elsewhere'], [TypeError, invalid('ipcPath')]],
    ['a string ending in a NUL', ['dir\0'], [TypeError, invalid('ipcPath')]],
    ['two strings', ['a', 'b'], [TypeError, messages.invalidNumberOfArguments]],
    ['two undefined', [undefined, undefined], [TypeError, messages.invalidNumberOfArguments]],
    ['a wrong count and a wrong type', [1, 2], [TypeError, messages.invalidNumberOfArguments]],
  ];
  for (const [label, args, expected] of cases) {
    test(label, () => {
      if (typeof expected === 'string') {
        const system = new OrvaneSystem(...args);
        assert.equal(system.getIpcPath(), expected);
        assert.equal(system.isStarted(), false);
      } else {
        throwsWith(() => new OrvaneSystem(...args), ...expected);
      }
    });
  }
});

describe('synchronous members', () => {
  test('getIpcPath and isStarted take no argument and throw otherwise', () => {
    const system = new OrvaneSystem('p');
    for (const method of ['getIpcPath', 'isStarted']) {
      throwsWith(() => system[method](1), TypeError, count0);
      throwsWith(() => system[method](undefined), TypeError, count0);
    }
  });
});

describe('Promise members on an unstarted system', () => {
  // Each call returns a Promise that is already settled and never throws;
  // the count is checked before the type, the type before the state.
  const cases = [
    ['start()', (s) => s.start(), TypeError, count1],
    ['start(true, false)', (s) => s.start(true, false), TypeError, count1],
    ["start('yes', 1)", (s) => s.start('yes', 1), TypeError, count1],
    ["start('yes')", (s) => s.start('yes'), TypeError, invalid('startBroker')],
    ['start(1)', (s) => s.start(1), TypeError, invalid('startBroker')],
    ['start(undefined)', (s) => s.start(undefined), TypeError, invalid('startBroker')],
    ['stop(1)', (s) => s.stop(1), TypeError, count0],
    ['createClient()', (s) => s.createClient(), TypeError, count1],
    ['createClient(5, 6)', (s) => s.createClient(5, 6), TypeError, count1],
    ['createClient(5)', (s) => s.createClient(5), TypeError, invalid('remote')],
    ["createClient('ipc://')", (s) => s.createClient('ipc://'), Error, messages.notStarted],
    ['createProvider()', (s) => s.createProvider(), TypeError, invalid('remote')],
    ['createProvider(5, 6)', (s) => s.createProvider(5, 6), TypeError, invalid('remote')],
    ["createProvider('ipc://')", (s) => s.createProvider('ipc://'), Error, messages.notStarted],
    ["createProvider('ipc://', 1)", (s) => s.createProvider('ipc://', 1), Error, messages.notStarted],
  ];
  for (const [label, call, ErrorClass, message] of cases) {
    test(`${label} rejects with ${ErrorClass.name} "${message}"`, async () => {
      const system = new OrvaneSystem('unstarted');
      const promise = settled(call(system));
      await rejectsWith(promise, ErrorClass, message);
      assert.equal(system.isStarted(), false);
    });
  }

  test('a rejected Promise runs no fulfilment handler and reaches catch in the next turn', async () => {
    const system = new OrvaneSystem('unstarted');
    const events = [];
    system
      .start()
      .then(() => events.push('then'))
      .catch((error) => events.push(error.message));
    events.push('returned');
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(events, ['returned', count1]);
  });

  test('stop() resolves with a frozen OV_OK result and leaves the system unstarted', async () => {
    const system = new OrvaneSystem('unstarted');
    const result = await settled(system.stop());
    assertResultObject(result, okResult);
    assert.equal(system.isStarted(), false);
  });
});

describe('result objects', () => {
  test('are fresh, frozen and refuse changes', async () => {
    const system = new OrvaneSystem('unstarted');
    const first = await system.stop();
    const second = await system.stop();
    assert.notEqual(first, second);
    assert.throws(() => {
      first.text = 'changed';
    }, TypeError);
    assert.throws(() => {
      first.extra = 1;
    }, TypeError);
    assert.throws(() => {
      delete first.value;
    }, TypeError);
    // Function bodies are sloppy code: the changes are ignored there.
    new Function('r', 'r.text = "changed"; r.extra = 1; delete r.value;')(first);
    assertResultObject(first, okResult);
  });
});

describe('start and stop', () => {
  test('start, a second start, stop, and a restart on the same object', async () => {
    const system = new OrvaneSystem(ipcDir());
    assertResultObject(await settled(system.start(true)), okResult);
    assert.equal(system.isStarted(), true);
    // Already started: resolves at once, whatever the flag.
    assertResultObject(await settled(system.start(false)), okResult);
    assert.equal(system.isStarted(), true);
    assertResultObject(await settled(system.stop()), okResult);
    assert.equal(system.isStarted(), false);
    assertResultObject(await settled(system.stop()), okResult);
    assertResultObject(await settled(system.start(true)), okResult);
    assert.equal(system.isStarted(), true);
    await system.stop();
  });

  test('start(true) where no broker can serve the directory rejects and leaves the system unstarted', async () => {
    const file = path.join(ipcDir(), 'plain-file');
    fs.writeFileSync(file, '');
    const cases = [
      ['the path is a file', file, 'OV_INVALID_CONFIGURATION'],
      ['the path is below a file', path.join(file, 'below'), 'OV_INVALID_CONFIGURATION'],
      ['the socket path is too long', path.join(ipcDir(), 'x'.repeat(100)), 'OV_INVALID_CONFIGURATION'],
    ];
    for (const [label, dir, code] of cases) {
      const system = new OrvaneSystem(dir);
      await rejectsWith(settled(system.start(true)), Error, code, label);
      assert.equal(system.isStarted(), false, label);
      await rejectsWith(system.createClient('ipc://'), Error, messages.notStarted, label);
      // Without a broker of its own the same system starts.
      assertResultObject(await system.start(false), okResult);
      assert.equal(system.isStarted(), true, label);
      await system.stop();
    }
    assert.ok(fs.statSync(file).isFile(), 'the file is left as it was');
  });

  test('start(true) on a directory another live broker serves resolves, and its clients use that broker', async () => {
    const broker = await startBroker();
    try {
      const system = new OrvaneSystem(broker.ipcPath);
      assertResultObject(await settled(system.start(true)), okResult);
      assert.equal(system.isStarted(), true);
      const client = await system.createClient('ipc://');
      // The other broker's memory provider holds the nodes under mem/.
      await client.create('mem/served/by/other', 'there');
      assert.deepEqual({ ...(await client.read('mem/served/by/other')) }, { value: 'there', type: 'string' });
      await system.stop();
    } finally {
      await broker.stop();
    }

    // The same with two systems of this process on one directory.
    const dir = ipcDir();
    const first = new OrvaneSystem(dir);
    const second = new OrvaneSystem(dir);
    await first.start(true);
    assertResultObject(await second.start(true), okResult);
    const client = await second.createClient('ipc://');
    assertResultObject(await client.ping(), okResult);
    await second.stop();
    await first.stop();
  });

  test('argument errors on a started system leave it started', async () => {
    const system = new OrvaneSystem(ipcDir());
    await system.start(false);
    await rejectsWith(settled(system.stop(0)), TypeError, count0);
    await rejectsWith(settled(system.start()), TypeError, count1);
    throwsWith(() => system.isStarted(1), TypeError, count0);
    assert.equal(system.isStarted(), true);
    await system.stop();
  });

  test('a remote the factory does not understand', async () => {
    const system = new OrvaneSystem(ipcDir());
    await system.start(false);
    await rejectsWith(settled(system.createClient('nonsense')), Error, messages.createClientFailed);
    await rejectsWith(settled(system.createProvider('nonsense')), Error, messages.createProviderFailed);
    await system.stop();
  });

  test('a broker that cannot start logs a bounded line, whatever the path', () => {
    // In a process of its own, whose stderr is the log.
    const script = `
      const { OrvaneSystem } = require(${JSON.stringify(path.resolve(__dirname, '..', '..'))});
      const system = new OrvaneSystem(${JSON.stringify(ipcDir.root())} + '/' + 'x'.repeat(8 * 1024 * 1024));
      system.start(true).then(() => process.stdout.write('started'), (error) => process.stdout.write(error.message));`;
    const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    assert.equal(run.status, 0, run.stderr.slice(0, 2000));
    assert.equal(run.stdout, 'OV_INVALID_CONFIGURATION');
    assert.match(run.stderr, /^orvane: broker not started: IPC socket path too long \(8388\d+ bytes, at most 107\)/);
    assert.ok(run.stderr.length < 1000, `${run.stderr.length} bytes logged`);
  });
});

describe('children', () => {
  test('stop disposes every child; children made after a new start work', async () => {
    const system = new OrvaneSystem(ipcDir());
    await system.start(true);
    const clients = [await settled(system.createClient('ipc://')), await system.createClient('ipc://')];
    const providers = [await settled(system.createProvider('ipc://')), await system.createProvider('ipc://', 'x')];
    for (const child of [...clients, ...providers]) assert.equal(typeof child.isConnected(), 'boolean');
    await system.stop();
    for (const child of [...clients, ...providers]) {
      throwsWith(() => child.isConnected(), Error, disposed);
      // The argument check still comes first on a disposed child.
      throwsWith(() => child.isConnected(1), TypeError, count0);
    }
    await rejectsWith(clients[0].ping(), Error, disposed);

    await system.start(true);
    const later = await system.createClient('ipc://');
    assert.equal(typeof later.isConnected(), 'boolean');
    await system.stop();
    throwsWith(() => later.isConnected(), Error, disposed);
  });

  test('children collected before stop are no longer reached by it', async () => {
    const system = new OrvaneSystem(ipcDir());
    await system.start(true);
    const registry = new FinalizationRegistry(() => {
      collected++;
    });
    let collected = 0;
    await (async () => {
      for (let i = 0; i < 4; i++) {
        registry.register(await system.createClient('ipc://'), i);
        registry.register(await system.createProvider('ipc://'), i);
      }
    })();
    const kept = await system.createClient('ipc://');
    assert.ok(await collectUntil(() => collected === 8), `collected ${collected} of 8`);
    // Extra turns so that the native finalizers have run too.
    await collectUntil(() => false);
    assertResultObject(await system.stop(), okResult);
    throwsWith(() => kept.isConnected(), Error, disposed);
  });

  test('children keep a system the script dropped alive, and it goes with them', async () => {
    const registry = new FinalizationRegistry(() => {
      systemCollected = true;
    });
    let systemCollected = false;
    const dir = ipcDir();
    let children = await (async () => {
      const system = new OrvaneSystem(dir);
      registry.register(system, 'system');
      await system.start(true);
      return [await system.createClient('ipc://'), await system.createProvider('ipc://')];
    })();
    assert.equal(await collectUntil(() => systemCollected), false, 'the system was collected under its children');
    // The system's embedded broker still serves them.
    assertResultObject(await children[0].ping(), okResult);
    assert.equal(typeof children[1].isConnected(), 'boolean');
    children = null;
    assert.ok(await collectUntil(() => systemCollected), 'the system outlived its children');
  });
});
