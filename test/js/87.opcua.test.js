'use strict';
// orvane opcua with node-opcua's client as a real OPC UA client, against a
// real broker with its memory provider and a provider process of its own:
// browsing, every variant type, metadata, reads and writes with their
// status codes, monitored items and events, a broker restart under a
// connected client, and who may connect how.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  AttributeIds, DataType, VariantArrayType, StatusCodes, ClientSubscription, ClientMonitoredItem, TimestampsToReturn,
  DataChangeFilter, DataChangeTrigger, DeadbandType, makeBrowsePath, MessageSecurityMode, SecurityPolicy,
  UserTokenType, constructEventFilter,
} = require('node-opcua-client');

const { startBroker, connect } = require('./fixtures/broker');
const { startTcpBroker, addUser, brokerProgram } = require('./fixtures/tcp-broker');
const { startFacade, startOpcuaProvider, openSession } = require('./fixtures/opcua');

const WAIT_MS = 10000;
const RESTART_WAIT_MS = 30000;

const id = (address) => `ns=1;s=${address}`;

// ---- values as both sides give them, in one comparable form ----------------

function comparable(value) {
  if (typeof value === 'bigint') return value.toString();
  if (value instanceof Date) return value.getTime();
  if (ArrayBuffer.isView(value) || Array.isArray(value)) return Array.from(value, comparable);
  return value;
}

// An Int64 or UInt64 of node-opcua is [high, low]; `signed` says how to read it.
function opcuaComparable(variant) {
  const words = ([high, low], signed) => {
    const bits = (BigInt(high >>> 0) << 32n) | BigInt(low >>> 0);
    return (signed ? BigInt.asIntN(64, bits) : bits).toString();
  };
  const wide = variant.dataType === DataType.Int64 || variant.dataType === DataType.UInt64;
  const signed = variant.dataType === DataType.Int64;
  if (wide) {
    return variant.arrayType === VariantArrayType.Array
      ? Array.from(variant.value, (w) => words(w, signed)) : words(variant.value, signed);
  }
  return comparable(variant.value);
}

// ---- monitored items --------------------------------------------------------

// The notifications of one monitored item; `next(accept)` waits for the first one it takes.
function collect(item) {
  const seen = [];
  const waiters = [];
  const offer = (entry) => {
    seen.push(entry);
    for (const waiter of [...waiters]) {
      if (!waiter.accept(entry)) continue;
      waiters.splice(waiters.indexOf(waiter), 1);
      clearTimeout(waiter.timer);
      waiter.resolve(entry);
    }
  };
  item.on('changed', offer);
  return {
    seen,
    next(accept = () => true, ms = WAIT_MS) {
      const found = seen.find(accept);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no such notification after ${ms} ms; seen:\n${seen.map(String).join('\n')}`)), ms);
        waiters.push({ accept, resolve, timer });
      });
    },
  };
}

async function subscribe(session) {
  return ClientSubscription.create(session, {
    requestedPublishingInterval: 50, requestedLifetimeCount: 6000, requestedMaxKeepAliveCount: 20, publishingEnabled: true,
  });
}

async function monitor(subscription, address, parameters = {}) {
  const item = ClientMonitoredItem.create(subscription, { nodeId: id(address), attributeId: AttributeIds.Value },
    { samplingInterval: 50, queueSize: 10, discardOldest: true, ...parameters }, TimestampsToReturn.Both);
  const notifications = collect(item);
  await new Promise((resolve, reject) => {
    item.once('initialized', resolve);
    item.once('err', (message) => reject(new Error(message)));
  });
  return { item, notifications };
}

const valueIs = (expected) => (dataValue) => dataValue.statusCode.isGood() && dataValue.value.value === expected;

async function settle(check, ms = WAIT_MS) {
  for (const until = Date.now() + ms; Date.now() < until; await new Promise((r) => setTimeout(r, 50))) {
    if (await check()) return true;
  }
  return false;
}

// ---- a broker, two providers, and a writable facade on loopback -------------

describe('orvane opcua on loopback, writable', () => {
  let broker;
  let connection;
  let provider;
  let facade;
  let opcua;

  const readValue = (address) => opcua.session.read({ nodeId: id(address), attributeId: AttributeIds.Value });
  const readAttribute = (address, attributeId) => opcua.session.read({ nodeId: id(address), attributeId });

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    connection = await connect(broker.ipcPath);
    provider = await startOpcuaProvider(broker.ipcPath);
    facade = await startFacade(['--ipc', broker.ipcPath, '--writable']);
    opcua = await openSession(facade.url);
  });
  after(async () => {
    await opcua?.close();
    await facade?.stop();
    await provider?.stop();
    await connection?.system.stop();
    await broker?.stop();
  });

  test('browse from the root and translate browse paths to the addresses', async () => {
    await connection.client.create('mem/line1/temp', 20, 'double');
    await connection.client.create('mem/line1/speed', 5, 'int32');
    const names = async (nodeId) => (await opcua.session.browse(nodeId)).references.map((r) => r.browseName.name).sort();
    const objects = await opcua.session.browse('ns=0;i=85');
    const tree = objects.references.find((r) => r.nodeId.toString() === id('/'));
    assert.equal(tree?.browseName.toString(), '1:Orvane', 'the tree hangs under Objects');
    assert.deepEqual(await names(id('/')), ['mem', 'plant', 'slow']);
    assert.deepEqual(await names(id('mem/line1')), ['speed', 'temp']);
    const classes = (await opcua.session.browse(id('mem'))).references.map((r) => [r.browseName.name, r.nodeClass]);
    assert.deepEqual(classes.filter(([name]) => name === 'line1'), [['line1', 1]], 'a node without a value is an object (folder)');

    const cases = [
      [makeBrowsePath(id('mem'), '/1:line1/1:temp'), StatusCodes.Good, id('mem/line1/temp')],
      [makeBrowsePath('ns=0;i=85', '/1:Orvane/1:plant/1:pump'), StatusCodes.Good, id('plant/pump')],
      [makeBrowsePath(id('mem'), '/1:line1/1:absent'), StatusCodes.BadNoMatch, null],
    ];
    for (const [browsePath, status, target] of cases) {
      const result = await opcua.session.translateBrowsePath(browsePath);
      assert.equal(result.statusCode.value, status.value, `${browsePath.relativePath.toString()}: ${result.statusCode}`);
      assert.equal(result.targets?.[0]?.targetId.toString() ?? null, target);
    }
    await connection.client.remove('mem/line1/speed');
    assert.deepEqual(await names(id('mem/line1')), ['temp'], 'a removed node leaves the next browse');
  });

  test('every variant type reads as its OPC UA data type with the value our own read gives', async () => {
    const cases = [
      ['bool8', true, DataType.Boolean, false],
      ['int8', -5, DataType.SByte, false],
      ['uint8', 200, DataType.Byte, false],
      ['int16', -30000, DataType.Int16, false],
      ['uint16', 60000, DataType.UInt16, false],
      ['int32', -2000000000, DataType.Int32, false],
      ['uint32', 4000000000, DataType.UInt32, false],
      ['int64', -9007199254740993n, DataType.Int64, false],
      ['uint64', 18446744073709551615n, DataType.UInt64, false],
      ['float', 1.5, DataType.Float, false],
      ['double', Math.PI, DataType.Double, false],
      ['string', 'grüße', DataType.String, false],
      ['timestamp', new Date('2026-05-01T12:00:00.123Z'), DataType.DateTime, false],
      ['raw', Uint8Array.of(0, 1, 254, 255), DataType.ByteString, false],
      ['arbool8', [true, false, true], DataType.Boolean, true],
      ['arint8', [-1, 2], DataType.SByte, true],
      ['aruint8', [1, 255], DataType.Byte, true],
      ['arint16', [-300, 300], DataType.Int16, true],
      ['aruint16', [1, 65535], DataType.UInt16, true],
      ['arint32', [1, -2, 3], DataType.Int32, true],
      ['aruint32', [4000000000], DataType.UInt32, true],
      ['arint64', [-1n, 9007199254740993n], DataType.Int64, true],
      ['aruint64', [0n, 18446744073709551615n], DataType.UInt64, true],
      ['arfloat', [0.5, -2.25], DataType.Float, true],
      ['ardouble', [1e300, -0.125], DataType.Double, true],
      ['arstring', ['a', 'b c'], DataType.String, true],
      ['artimestamp', [new Date(0), new Date('2027-01-01T00:00:00Z')], DataType.DateTime, true],
    ];
    for (const [type, value] of cases) await connection.client.create(`mem/types/${type}`, value, type);
    for (const [type, , dataType, isArray] of cases) {
      const address = `mem/types/${type}`;
      const ours = await connection.client.read(address);
      const read = await readValue(address);
      assert.ok(read.statusCode.isGood(), `${type}: ${read.statusCode}`);
      assert.equal(DataType[read.value.dataType], DataType[dataType], `${type}: data type`);
      assert.equal(read.value.arrayType, isArray ? VariantArrayType.Array : VariantArrayType.Scalar, `${type}: array`);
      assert.deepEqual(opcuaComparable(read.value), comparable(ours.value), `${type}: value`);
      const [declared, rank] = await Promise.all([readAttribute(address, AttributeIds.DataType),
        readAttribute(address, AttributeIds.ValueRank)]);
      assert.equal(declared.value.value.value, dataType, `${type}: the variable's DataType`);
      assert.equal(rank.value.value, isArray ? 1 : -1, `${type}: the variable's ValueRank`);
    }
  });

  test('a slow provider holds only its own reads: another node answers meanwhile', async () => {
    let slowDone = false;
    const slow = readValue('slow/value').then((dataValue) => {
      slowDone = true;
      return dataValue;
    });
    const quick = await readValue('plant/temp');
    assert.ok(quick.statusCode.isGood(), `${quick.statusCode}`);
    assert.equal(slowDone, false, 'the quick read was answered while the slow one waited for its provider');
    const answered = await slow;
    assert.equal(answered.value.value, 2.5);
  });

  test('metadata: display name, description, unit, range and access levels', async () => {
    const text = async (address, attributeId) => (await readAttribute(address, attributeId)).value.value.text;
    assert.equal(await text('plant/temp', AttributeIds.DisplayName), 'Boiler temperature');
    assert.equal(await text('plant/temp', AttributeIds.Description), 'Water temperature at the boiler outlet');
    const property = async (address, name) => {
      const result = await opcua.session.translateBrowsePath(makeBrowsePath(id(address), `.${name}`));
      assert.ok(result.statusCode.isGood(), `${address} has ${name}: ${result.statusCode}`);
      return (await opcua.session.read({ nodeId: result.targets[0].targetId, attributeId: AttributeIds.Value })).value.value;
    };
    assert.equal((await property('plant/temp', 'EngineeringUnits')).displayName.text, '°C');
    const range = await property('plant/temp', 'EURange');
    assert.deepEqual([range.low, range.high], [0, 200]);
    const access = async (address) => (await readAttribute(address, AttributeIds.UserAccessLevel)).value.value;
    await connection.client.create('mem/meta/level', 1, 'double');
    const cases = [['plant/temp', 3], ['plant/readonly', 1], ['mem/meta/level', 3]];
    for (const [address, level] of cases) assert.equal(await access(address), level, `${address}: user access level`);
  });

  test('a FlatBuffers node is a ByteString with its type address, and its JSON text beside it', async () => {
    const ours = await connection.client.read('plant/config');
    const read = await readValue('plant/config');
    assert.equal(read.value.dataType, DataType.ByteString);
    assert.deepEqual(Array.from(read.value.value), Array.from(ours.value));
    const typeAddress = await opcua.session.translateBrowsePath(makeBrowsePath(id('plant/config'), '.1:TypeAddress'));
    const typeValue = await opcua.session.read({ nodeId: typeAddress.targets[0].targetId, attributeId: AttributeIds.Value });
    assert.equal(typeValue.value.value, 'plant/types/drive');
    const json = await opcua.session.read({ nodeId: id('plant/config#json'), attributeId: AttributeIds.Value });
    assert.equal(json.value.value, (await connection.client.readJson('plant/config', -1)).value);
    assert.ok(JSON.parse(json.value.value), 'the JSON companion holds JSON');
    // Written as JSON text, the node takes it as its table.
    const text = json.value.value.replace('"speed": 1.5', '"speed": 3.25');
    assert.notEqual(text, json.value.value);
    const written = await opcua.session.write({
      nodeId: id('plant/config#json'), attributeId: AttributeIds.Value, value: { value: { dataType: DataType.String, value: text } },
    });
    assert.equal(written.name, 'Good');
    assert.match((await connection.client.readJson('plant/config', -1)).value, /"speed": 3\.25/);
  });

  test('writes reach the node and read back; refusals come with their status codes', async () => {
    await connection.client.create('mem/write/level', 1.5, 'double');
    await connection.client.create('mem/write/count', 1n, 'uint64');
    const write = (address, dataType, value) => opcua.session.write({
      nodeId: id(address), attributeId: AttributeIds.Value, value: { value: { dataType, arrayType: VariantArrayType.Scalar, value } },
    });
    const cases = [
      ['mem/write/level', DataType.Double, 42.25, StatusCodes.Good, 42.25],
      ['mem/write/count', DataType.UInt64, [1, 5], StatusCodes.Good, (1n << 32n) + 5n],
      ['plant/temp', DataType.Double, 64.5, StatusCodes.Good, 64.5],
      ['plant/locked', DataType.Double, 1, StatusCodes.BadUserAccessDenied, 7.5],
      ['plant/readonly', DataType.String, 'changed', StatusCodes.BadNotWritable, 'fixed'],
      ['mem/write/level', DataType.String, 'text', StatusCodes.BadTypeMismatch, 42.25],
      ['mem/write/absent', DataType.Double, 1, StatusCodes.BadNodeIdUnknown, undefined],
    ];
    for (const [address, dataType, value, status, after] of cases) {
      const result = await write(address, dataType, value);
      assert.equal(result.name, status.name, `write ${address} (${DataType[dataType]})`);
      if (after === undefined) continue;
      assert.equal((await connection.client.read(address)).value, after, `${address} afterwards, read by our client`);
      assert.deepEqual(opcuaComparable((await readValue(address)).value), comparable(after), `${address} read back`);
    }
  });

  test('monitored items: a change by another client, dead bands, a node removed', async () => {
    await connection.client.create('mem/watch/level', 0, 'double');
    await connection.client.create('mem/watch/banded', 0, 'double');
    await connection.client.create('mem/watch/gone', 1, 'int32');
    const subscription = await subscribe(opcua.session);
    try {
      const plain = await monitor(subscription, 'mem/watch/level');
      await plain.notifications.next(valueIs(0));
      await connection.client.write('mem/watch/level', 5.5, 'double');
      await plain.notifications.next(valueIs(5.5));

      const absolute = new DataChangeFilter({
        trigger: DataChangeTrigger.StatusValue, deadbandType: DeadbandType.Absolute, deadbandValue: 2,
      });
      const banded = await monitor(subscription, 'mem/watch/banded', { filter: absolute });
      await banded.notifications.next(valueIs(0));
      // Each value stays long enough to be sampled; 1.5 is within the band of 0, 4 is not.
      for (const value of [1.5, 4]) {
        await connection.client.write('mem/watch/banded', value, 'double');
        await new Promise((r) => setTimeout(r, 300));
      }
      await banded.notifications.next(valueIs(4));
      assert.deepEqual(banded.notifications.seen.map((dv) => dv.value.value), [0, 4], 'the dead band held back 1.5');

      const percent = new DataChangeFilter({
        trigger: DataChangeTrigger.StatusValue, deadbandType: DeadbandType.Percent, deadbandValue: 10,
      });
      await connection.client.write('plant/temp', 100, 'double');
      const ranged = await monitor(subscription, 'plant/temp', { filter: percent });
      await ranged.notifications.next(valueIs(100));
      // 10 % of the range 0..200 is 20: 110 is within it, 125 not.
      for (const value of [110, 125]) {
        await connection.client.write('plant/temp', value, 'double');
        await new Promise((r) => setTimeout(r, 300));
      }
      await ranged.notifications.next(valueIs(125));
      assert.deepEqual(ranged.notifications.seen.map((dv) => dv.value.value), [100, 125], 'the percent dead band held back 110');

      const gone = await monitor(subscription, 'mem/watch/gone');
      await gone.notifications.next(valueIs(1));
      await connection.client.remove('mem/watch/gone');
      const lost = await gone.notifications.next((dv) => dv.statusCode.isBad());
      assert.equal(lost.statusCode.name, 'BadNodeIdUnknown');
    } finally {
      await subscription.terminate();
    }
  });

  test('an event of a node reaches an event item on its folder, with its source, message and severity', async () => {
    const subscription = await subscribe(opcua.session);
    try {
      const fields = ['SourceNode', 'SourceName', 'Message', 'Severity'];
      const item = ClientMonitoredItem.create(subscription, { nodeId: id('plant'), attributeId: AttributeIds.EventNotifier },
        { samplingInterval: 0, queueSize: 10, filter: constructEventFilter(fields) }, TimestampsToReturn.Both);
      const events = [];
      item.on('changed', (eventFields) => events.push(eventFields.map((field) => field.value)));
      await new Promise((resolve, reject) => {
        item.once('initialized', resolve);
        item.once('err', (message) => reject(new Error(message)));
      });
      // The facade subscribes for the item's events once the item is made.
      assert.ok(await settle(async () => {
        if (events.length > 0) return true;
        assert.equal(await provider.publish('plant/pump', 700, 'pump overheated'), 'OV_OK');
        await new Promise((r) => setTimeout(r, 200));
        return events.length > 0;
      }), 'an event arrived');
      const [sourceNode, sourceName, message, severity] = events[0];
      assert.deepEqual([sourceNode.toString(), sourceName, message.text, severity],
        [id('plant/pump'), 'plant/pump', 'pump overheated', 700]);
    } finally {
      await subscription.terminate();
    }
  });
});

// ---- OPC UA users are broker users, under the broker's rules ---------------

describe('orvane opcua users under the broker\'s rules', () => {
  const passwords = { alice: 'alice p@ss:1' };
  const rules = ['alice allow read,browse,subscribe mem/**', 'alice deny all mem/secret/**'];
  let broker;
  let connection;
  let facade;

  before(async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-opcua-rules-'));
    addUser(path.join(dir, 'users'), 'alice', passwords.alice);
    for (const rule of rules) execFileSync(brokerProgram, ['rule', 'add', ...rule.split(' '), '--ipc', dir]);
    broker = await startBroker({ memory: ['mem/**'], ipcPath: dir });
    connection = await connect(dir);
    await connection.client.create('mem/line/temp', 20.5, 'double');
    await connection.client.create('mem/secret/code', 1234, 'int32');
    facade = await startFacade(['--ipc', dir, '--writable']);
  });
  after(async () => {
    await facade?.stop();
    await connection?.system.stop();
    await broker?.stop();
  });

  const as = (userName, password) => ({ type: UserTokenType.UserName, userName, password });

  test('each session acts as its user: reads, writes and monitored items as the rules say', async () => {
    await assert.rejects(openSession(facade.url, { userIdentity: as('alice', 'wrong') }),
      /BadUserAccessDenied|BadIdentityTokenRejected/, 'a wrong password');
    const alice = await openSession(facade.url, { userIdentity: as('alice', passwords.alice) });
    const anonymous = await openSession(facade.url);
    try {
      const write = (session, address, value) => session.write({
        nodeId: id(address), attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Double, value } },
      });
      const read = async (session, address) =>
        (await session.read({ nodeId: id(address), attributeId: AttributeIds.Value })).statusCode.name;
      const cases = [
        ['alice reads', () => read(alice.session, 'mem/line/temp'), 'Good'],
        ['alice reads what a rule denies', () => read(alice.session, 'mem/secret/code'), 'BadUserAccessDenied'],
        ['alice writes without a write rule', async () => (await write(alice.session, 'mem/line/temp', 1)).name,
          'BadUserAccessDenied'],
        ['an anonymous session acts as the facade', async () => (await write(anonymous.session, 'mem/line/temp', 2)).name,
          'Good'],
      ];
      for (const [what, act, expected] of cases) assert.equal(await act(), expected, what);
      assert.equal((await connection.client.read('mem/line/temp')).value, 2, 'only the anonymous write reached the node');

      const names = async (session) => (await session.browse(id('mem'))).references.map((r) => r.browseName.name).sort();
      assert.deepEqual(await names(anonymous.session), ['line', 'secret']);
      assert.deepEqual(await names(alice.session), ['line'], 'alice sees only what the broker lists for her');
      const translated = await alice.session.translateBrowsePath(makeBrowsePath(id('mem'), '/1:secret/1:code'));
      assert.equal(translated.statusCode.name, 'BadNoMatch', 'nor can she find it by its path');
      const attribute = async (session) =>
        (await session.read({ nodeId: id('mem/secret/code'), attributeId: AttributeIds.DataType })).statusCode.name;
      assert.deepEqual([await attribute(anonymous.session), await attribute(alice.session)], ['Good', 'BadNodeIdUnknown'],
        'nor read what it is');

      const subscription = await subscribe(alice.session);
      try {
        const watched = await monitor(subscription, 'mem/line/temp');
        await watched.notifications.next(valueIs(2));
        const denied = await monitor(subscription, 'mem/secret/code');
        const refused = await denied.notifications.next((dv) => dv.statusCode.isBad());
        assert.equal(refused.statusCode.name, 'BadUserAccessDenied');
      } finally {
        await subscription.terminate();
      }
    } finally {
      await alice.close();
      await anonymous.close();
    }
  });
});

// ---- nodes nobody uses are dropped, and made anew when named again ---------

describe('orvane opcua drops idle nodes', () => {
  let broker;
  let connection;
  let facade;
  let opcua;

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    connection = await connect(broker.ipcPath);
    facade = await startFacade(['--ipc', broker.ipcPath, '--idle', '1']);
    opcua = await openSession(facade.url);
  });
  after(async () => {
    await opcua?.close();
    await facade?.stop();
    await connection?.system.stop();
    await broker?.stop();
  });

  test('a node made anew after its idle time shows what the broker has now', async () => {
    const dataTypeOf = async (address) =>
      (await opcua.session.read({ nodeId: id(address), attributeId: AttributeIds.DataType })).value.value.value;
    await connection.client.create('mem/idle/value', 1.5, 'double');
    assert.equal(await dataTypeOf('mem/idle/value'), DataType.Double);
    // Replaced by a node of another type behind the facade's back; only a drop shows it.
    await connection.client.remove('mem/idle/value');
    await connection.client.create('mem/idle/value', 'text', 'string');
    // Left alone for four idle times (every request touches the node), then named again.
    await new Promise((r) => setTimeout(r, 4000));
    assert.equal(await dataTypeOf('mem/idle/value'), DataType.String, 'the variable was dropped and made again');
    const read = await opcua.session.read({ nodeId: id('mem/idle/value'), attributeId: AttributeIds.Value });
    assert.equal(read.value.value, 'text');
  });
});

// ---- a broker restarted under a connected OPC UA client ----------------------

describe('orvane opcua across a broker restart', () => {
  let broker;
  let provider;
  let facade;
  let opcua;

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    provider = await startOpcuaProvider(broker.ipcPath);
    facade = await startFacade(['--ipc', broker.ipcPath, '--writable']);
    opcua = await openSession(facade.url);
  });
  after(async () => {
    await opcua?.close();
    await facade?.stop();
    await provider?.stop();
    await broker?.stop();
  });

  test('the OPC UA session survives and its monitored item resumes with the node served again', async () => {
    const subscription = await subscribe(opcua.session);
    const { notifications } = await monitor(subscription, 'plant/pump');
    await notifications.next(valueIs(3));
    const sessionId = opcua.session.sessionId.toString();

    await broker.stop({ keepDirectory: true });
    broker = await startBroker({ memory: ['mem/**'], ipcPath: broker.ipcPath });
    // The provider comes back with its nodes; a write to the node then reaches the item again.
    const { system, client } = await connect(broker.ipcPath);
    try {
      assert.ok(await settle(async () => (await client.write('plant/pump', 44, 'int32').catch(() => null))?.isGood,
        RESTART_WAIT_MS), 'the provider serves plant/pump again');
      await notifications.next(valueIs(44), RESTART_WAIT_MS);
      const read = await opcua.session.read({ nodeId: id('plant/pump'), attributeId: AttributeIds.Value });
      assert.equal(read.value.value, 44);
      assert.equal(opcua.session.sessionId.toString(), sessionId, 'the same OPC UA session');
    } finally {
      await subscription.terminate();
      await system.stop();
    }
  });
});

// ---- beyond loopback: signed channels and users of the broker ----------------

describe('orvane opcua beyond loopback, read-only', () => {
  let broker;
  let facade;
  let clientFolder;

  before(async () => {
    broker = await startTcpBroker({ users: { facade: 'facade-pw', alice: 'alice-pw' }, memory: ['mem/**'] });
    facade = await startFacade(['--ipc', broker.dir, '--remote', broker.remote('facade', 'facade-pw'), '--listen', '0.0.0.0']);
    clientFolder = fs.mkdtempSync(path.join(broker.dir, 'client-pki-'));
  });
  after(async () => {
    await facade?.stop();
    await broker?.stop();
  });

  const signed = (userIdentity) => openSession(facade.url, {
    securityMode: MessageSecurityMode.SignAndEncrypt, securityPolicy: SecurityPolicy.Basic256Sha256,
    userIdentity, certificateFolder: clientFolder,
  });
  const alice = (password) => ({ type: UserTokenType.UserName, userName: 'alice', password });

  test('the application certificate is made in the broker\'s directory, its key for its owner only', () => {
    const pki = path.join(broker.dir, 'opcua-pki');
    assert.ok(fs.statSync(path.join(pki, 'own', 'certs', 'certificate.pem')).size > 0);
    assert.equal(fs.statSync(path.join(pki, 'own', 'private', 'private_key.pem')).mode & 0o777, 0o600);
  });

  test('security mode None and anonymous sessions are refused; a client certificate needs trusting', async () => {
    await assert.rejects(openSession(facade.url), 'a None channel is refused');
    // The first signed attempt leaves the client's certificate in rejected/; trusted, it may connect.
    await assert.rejects(signed(alice('alice-pw')), 'an unknown client certificate is refused');
    const pki = path.join(broker.dir, 'opcua-pki');
    const rejected = fs.readdirSync(path.join(pki, 'rejected'));
    assert.equal(rejected.length, 1, 'the refused certificate is kept for the administrator');
    fs.renameSync(path.join(pki, 'rejected', rejected[0]), path.join(pki, 'trusted', 'certs', rejected[0]));
    await assert.rejects(signed(undefined), 'an anonymous session beyond loopback is refused');
  });

  test('user logins are checked by the broker; a user\'s session reads and is refused writes', async () => {
    await assert.rejects(signed(alice('wrong')), /BadUserAccessDenied|BadIdentityTokenRejected/, 'a wrong password');
    const { system, client } = await connect(broker.dir);
    await client.create('mem/shared/value', 12, 'int32');
    const opcua = await signed(alice('alice-pw'));
    try {
      const read = await opcua.session.read({ nodeId: id('mem/shared/value'), attributeId: AttributeIds.Value });
      assert.equal(read.value.value, 12);
      const written = await opcua.session.write({
        nodeId: id('mem/shared/value'), attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Int32, value: 1 } },
      });
      assert.equal(written.name, 'BadNotWritable', 'without --writable');
      assert.equal((await client.read('mem/shared/value')).value, 12);
    } finally {
      await opcua.close();
      await system.stop();
    }
  });
});
