'use strict';
// The Client class: construction, connection control, the order of its
// checks, single-node operations against the memory provider and against
// unowned addresses, and its life cycle under OrvaneSystem.stop().

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { connect, withBrokerClient } = require('./fixtures/broker');
const { messages, rejectsWith, throwsWith, stateOf } = require('./fixtures/expect');
const { Client, OrvaneSystem } = require('../..');

const { count0, count1, count2, count3, count23, count123, invalid, disposed: DISPOSED } = messages;

let broker;
let system;
let client;
// A client of its own system, disposed by that system's stop().
let disposed;

withBrokerClient((ready) => ({ broker, system, client, disposed } = ready), { disposed: true });

test('a script cannot construct a Client', () => {
  throwsWith(() => new Client(), TypeError, count2);
  throwsWith(() => new Client(1, 2), TypeError, invalid('OrvaneSystem'));
  throwsWith(() => new Client(1, 2, 3), TypeError, count2);
});

test('connection methods answer from the middleware', async () => {
  assert.deepStrictEqual({ ...(await client.ping()) }, { value: 0, text: 'OV_OK', isGood: true, isBad: false });
  assert.equal(client.isConnected(), true);
  const status = client.getConnectionStatus();
  assert.ok(Object.isFrozen(status));
  assert.deepStrictEqual({ ...status }, { value: 0, text: 'OV_OK', isGood: true, isBad: false });
  const token = client.getAuthToken();
  assert.equal(typeof token, 'string');
  assert.ok(token.length >= 32, `an auth token of at least 128 bits, got ${JSON.stringify(token)}`);
  assert.equal(client.getAuthToken(), token, 'the token of one connection does not change');
});

test('connection methods check their argument count first, also once disposed', async () => {
  for (const name of ['isConnected', 'getConnectionStatus', 'getAuthToken']) {
    throwsWith(() => client[name](1), TypeError, count0);
    throwsWith(() => disposed[name](undefined), TypeError, count0);
    throwsWith(() => disposed[name](), Error, DISPOSED);
  }
  const pinged = client.ping(0);
  assert.equal(await stateOf(pinged), 'rejected', 'ping rejects; it does not throw');
  await rejectsWith(pinged, TypeError, count0);
  await rejectsWith(disposed.ping(0), TypeError, count0);
  await rejectsWith(disposed.ping(), Error, DISPOSED);
});

// setTimeout changes the connection, so these tests use a client of their own.
test('setTimeout matches the start of the setting name without regard to case', async () => {
  const probe = await system.createClient('ipc://');
  const accepted = ['idle', 'Idle', 'IDLE', 'idle2', 'ping', 'PINGS', 'reconnect', 'reconnect-now', 'ReConnect',
    'ZmqHWMSnd', 'zmqhwmsnd', 'ZMQHWMRCV', 'ZmqHWMRcvLimit'];
  for (const name of accepted) {
    const result = probe.setTimeout(name, 10000);
    assert.ok(Object.isFrozen(result), name);
    assert.equal(result.isGood, true, `${name}: ${result.text}`);
  }
  const refused = ['', 'pin', 'idl', ' idle', 'reconnec', 'ZmqHWM', 'ZmqHWMSn', 'timeout', 'ïdle'];
  for (const name of refused) {
    throwsWith(() => probe.setTimeout(name, 1), TypeError, invalid('timeoutSetting'));
  }
});

test('setTimeout checks count, setting, value and only then the state', () => {
  const cases = [
    [client, [], TypeError, count2],
    [client, ['idle'], TypeError, count2],
    [client, ['idle', 1, 2], TypeError, count2],
    [client, [1, 1], TypeError, invalid('timeoutSetting')],
    [client, ['pin', '1'], TypeError, invalid('timeoutSetting')],
    [client, ['ping', '1'], TypeError, invalid('value')],
    [client, ['ping', 1n], TypeError, invalid('value')],
    [disposed, ['nothing', 1], TypeError, invalid('timeoutSetting')],
    [disposed, ['idle', null], TypeError, invalid('value')],
    [disposed, ['idle', 1], Error, DISPOSED],
  ];
  for (const [target, args, ErrorClass, message] of cases) {
    throwsWith(() => target.setTimeout(...args), ErrorClass, message);
  }
});

test('setTimeout takes values from 0 to 2^32 - 1 and refuses the rest; a bad code is thrown by name', async () => {
  const probe = await system.createClient('ipc://');
  // A queue limit of nothing is refused by the middleware; the timers take 0.
  const inRange = [0, 1, 1.9, 2 ** 32 - 1];
  // Not taken modulo 2^32: -1 would be 49 days, 2^32 + 5 five milliseconds.
  const outOfRange = [-1, -0.5, 2 ** 32, 2 ** 32 + 5, 1e300, NaN, Infinity, -Infinity];
  for (const name of ['idle', 'ping', 'reconnect', 'ZmqHWMSnd', 'ZmqHWMRcv']) {
    const isQueueLimit = name.startsWith('Zmq');
    for (const value of inRange) {
      if (isQueueLimit && value === 0) {
        throwsWith(() => probe.setTimeout(name, value), Error, 'OV_INVALID_VALUE');
      } else {
        assert.deepStrictEqual({ ...probe.setTimeout(name, value) },
          { value: 0, text: 'OV_OK', isGood: true, isBad: false }, `${name} ${value}`);
      }
    }
    for (const value of outOfRange) {
      throwsWith(() => probe.setTimeout(name, value), TypeError, invalid('value'));
    }
  }
  assert.equal((await probe.ping()).text, 'OV_OK', 'a refused setting leaves the client working');
});

test('every Promise method returns a Promise that is already settled', async () => {
  const calls = [
    () => client.read(),
    () => client.read('mem/client/none'),
    () => client.ping(),
    () => client.browse(5),
    () => client.bulkRead([]),
    () => disposed.remove('a'),
  ];
  for (const call of calls) {
    const promise = call();
    assert.ok(promise instanceof Promise);
    assert.notEqual(await stateOf(promise), 'pending', String(call));
    await promise.catch(() => {});
  }
});

test('single-node methods check count, then argument types, then state', async () => {
  const cases = [
    ['read', [], TypeError, count123],
    ['read', ['a', 1, 'int32', 4], TypeError, count123],
    ['read', [5], TypeError, invalid('address')],
    ['read', [5, 1, 2, 3], TypeError, count123],
    ['write', ['a'], TypeError, count23],
    ['write', [1, 1], TypeError, invalid('address')],
    ['write', ['a', 1, 5], TypeError, invalid('writeValueVariantType')],
    ['write', ['a', {}], TypeError, "argument 'writeValue' invalid: OV_UNSUPPORTED"],
    ['create', ['a'], TypeError, count23],
    ['create', [null, 1], TypeError, invalid('address')],
    ['create', ['a', 1, 5], TypeError, invalid('argVariantType')],
    ['create', ['a', Symbol('x'), 'int8'], TypeError, "argument 'arg' invalid: OV_TYPE_MISMATCH"],
    ['remove', [], TypeError, count1],
    ['remove', [['a']], TypeError, invalid('address')],
    ['browse', ['a', undefined], TypeError, count1],
    ['browse', [5], TypeError, invalid('address')],
    ['readMetadata', [], TypeError, count1],
    ['readMetadata', [{}], TypeError, invalid('address')],
  ];
  for (const [name, args, ErrorClass, message] of cases) {
    await rejectsWith(client[name](...args), ErrorClass, message);
    await rejectsWith(disposed[name](...args), ErrorClass, message);
  }
  // read takes its type name after the state check, where it is refused
  // when it is not a string.
  await rejectsWith(client.read('a', 1, 5), TypeError, invalid('argVariantType'));
  await rejectsWith(client.read('a', 1, null), TypeError, invalid('argVariantType'));
});

test('a disposed client refuses after the checks that come before its state', async () => {
  const cases = [
    // read checks the state right after the address, before the type name and the value
    ['read', ['a'], Error, DISPOSED],
    ['read', ['a', Symbol('x')], Error, DISPOSED],
    ['read', ['a', 1, 5], Error, DISPOSED],
    // write and create convert their value first
    ['write', ['a', Symbol('x')], TypeError, "argument 'writeValue' invalid: OV_TYPE_MISMATCH"],
    ['write', ['a', 1], Error, DISPOSED],
    ['create', ['a', 300, 'int8'], TypeError, "argument 'arg' invalid: OV_LIMIT_MAX"],
    ['create', ['a', 1], Error, DISPOSED],
    ['remove', ['a'], Error, DISPOSED],
    ['browse', ['a'], Error, DISPOSED],
    ['readMetadata', ['a'], Error, DISPOSED],
  ];
  for (const [name, args, ErrorClass, message] of cases) {
    await rejectsWith(disposed[name](...args), ErrorClass, message);
  }
});

// An element getter runs JavaScript in the middle of a conversion; one that
// stops the system disposes the client before its middleware call.
test('an argument whose getter stops the system is refused as disposed, never sent', async () => {
  const address = 'mem/client/getter';
  // [element], with a getter that stops `own` before it returns `element`.
  const stopping = (own, element) => {
    const array = [element];
    Object.defineProperty(array, 0, { get() { own.stop(); return element; } });
    return array;
  };
  const cases = [
    ['read', (s) => [address, s(1)]],
    ['read', (s) => [address, s(1), 'ardouble']],
    ['write', (s) => [address, s(1)]],
    ['create', (s) => [address, s(1)]],
    ['bulkRead', (s) => [s(address)]],
    ['bulkRead', (s) => [[address], [s(1)]]],
    ['bulkWrite', (s) => [[address], [s(1)], ['ardouble']]],
    ['bulkCreate', (s) => [s(address), [1]]],
    ['bulkRemove', (s) => [s(address)]],
    ['bulkBrowse', (s) => [s(address)]],
    ['bulkReadMetadata', (s) => [s(address)]],
  ];
  for (const [name, args] of cases) {
    const own = await connect(broker.ipcPath);
    await rejectsWith(own.client[name](...args((element) => stopping(own.system, element))), Error, DISPOSED);
  }
});

test('the node life cycle through the memory provider', async () => {
  const address = 'mem/client/node';
  assert.deepStrictEqual({ ...(await client.create(address, 5, 'int32')) }, { value: 5, type: 'int32' });
  assert.deepStrictEqual({ ...(await client.read(address)) }, { value: 5, type: 'int32' });
  assert.deepStrictEqual({ ...(await client.read(address, undefined)) }, { value: 5, type: 'int32' });
  assert.equal((await client.write(address, 6, 'int32')).text, 'OV_OK');
  assert.deepStrictEqual({ ...(await client.read(address)) }, { value: 6, type: 'int32' });

  const browsed = await client.browse('mem/client');
  assert.ok(Object.isFrozen(browsed));
  assert.equal(browsed.type, 'arstring');
  assert.ok(browsed.value.includes('node'), `children of mem/client: ${browsed.value}`);

  const metadata = await client.readMetadata(address);
  assert.ok(Object.isFrozen(metadata));
  assert.equal(metadata.type, 'flatbuffers');
  assert.ok(metadata.value instanceof Uint8Array && metadata.value.length > 0);

  const removed = await client.remove(address);
  assert.ok(Object.isFrozen(removed));
  assert.deepStrictEqual({ ...removed }, { value: 0, text: 'OV_OK', isGood: true, isBad: false });
  const gone = await client.read(address).then(() => null, (error) => error);
  assert.ok(gone instanceof Error && gone.message.startsWith('OV_'), `read after remove: ${gone}`);
});

test('a bad middleware code rejects with an Error named exactly by the code', async () => {
  const calls = [
    () => client.read('nowhere/x'),
    () => client.read('nowhere/x', 1, 'int32'),
    () => client.write('nowhere/x', 1),
    () => client.create('nowhere/x', 1),
    () => client.remove('nowhere/x'),
    () => client.readMetadata('nowhere/x'),
  ];
  for (const call of calls) {
    await rejectsWith(call(), Error, 'OV_INVALID_ADDRESS');
  }
  // A failure leaves no trace: the next call works.
  assert.equal((await client.ping()).text, 'OV_OK');
});

test('an error that reports a result code carries it as code (its name) and result (its number)', async () => {
  // The numbers are those a result object of the same code holds.
  const [missing] = await client.bulkRead(['nowhere/x']);
  assert.equal(missing.result.text, 'OV_INVALID_ADDRESS');
  const cases = [
    { call: () => client.read('nowhere/x'), ErrorClass: Error, message: 'OV_INVALID_ADDRESS', code: missing.result },
    { call: () => client.remove('nowhere/x'), ErrorClass: Error, message: 'OV_INVALID_ADDRESS', code: missing.result },
    {
      call: () => client.write('mem/codes/x', 300, 'int8'),
      ErrorClass: TypeError,
      message: "argument 'writeValue' invalid: OV_LIMIT_MAX",
      code: { text: 'OV_LIMIT_MAX', value: 0x80010005 },
    },
    {
      call: () => client.readJson('nowhere/x'),
      ErrorClass: TypeError,
      message: /^OV_INVALID_ADDRESS /,
      code: missing.result,
    },
    {
      call: () => client.writeJson('nowhere/x', '1'),
      ErrorClass: Error,
      message: /^OV_INVALID_ADDRESS: /,
      code: missing.result,
    },
  ];
  for (const { call, ErrorClass, message, code } of cases) {
    const error = await call().then(() => assert.fail(`${call} resolved`), (rejected) => rejected);
    assert.equal(error.constructor, ErrorClass, `${call}`);
    if (typeof message === 'string') assert.equal(error.message, message, `${call}`);
    else assert.match(error.message, message, `${call}`);
    assert.equal(error.code, code.text, `${call}`);
    assert.equal(error.result, code.value, `${call}`);
  }
  // Errors of argument counts and kinds name no code.
  const countError = await client.read().catch((error) => error);
  assert.equal(countError.code, undefined);
  assert.equal('result' in countError, false);
});

test('the conversions waiting for their features check their argument count', async () => {
  await rejectsWith(client.readJson(), TypeError, count123);
  await rejectsWith(client.writeJson('a'), TypeError, count2);
  await rejectsWith(client.getDataFromFlatbuffers(1, 2), TypeError, count3);
  await rejectsWith(client.createSubscription(Buffer.alloc(0)), TypeError, count2);
});

test('stop disposes the clients of a system; after a new start new clients work', async () => {
  const own = new OrvaneSystem(broker.ipcPath);
  await own.start(false);
  const first = await own.createClient('ipc://');
  const second = await own.createClient('ipc://');
  assert.equal((await first.ping()).text, 'OV_OK');
  assert.equal((await own.stop()).text, 'OV_OK');
  for (const stopped of [first, second]) {
    throwsWith(() => stopped.isConnected(), Error, DISPOSED);
    await rejectsWith(stopped.ping(), Error, DISPOSED);
    await rejectsWith(stopped.read('mem/x'), Error, DISPOSED);
  }
  await own.start(false);
  const third = await own.createClient('ipc://');
  assert.equal((await third.ping()).text, 'OV_OK');
  assert.deepStrictEqual({ ...(await third.create('mem/client/restarted', 'yes')) }, { value: 'yes', type: 'string' });
  await rejectsWith(first.ping(), Error, DISPOSED);
  await own.stop();
  await rejectsWith(third.ping(), Error, DISPOSED);
});
