'use strict';
// orvane-bridge end to end: two brokers joined through a real nats-server,
// site "a" exporting its tree and site "b" importing it as sites/a/**. The
// client's operations on imported nodes give what they give at the site
// itself, a bulk call travels as one message, and what NATS reports (nobody
// answers, no answer in time, over a server limit, no server) reaches the
// caller as the module's codes.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBroker, connect } = require('./fixtures/broker');
const { haveNats, startNats } = require('./fixtures/nats');
const { spawn, execFile } = require('node:child_process');
const path = require('node:path');
const { startBridge, haveBridge, bridgeProgram } = require('./fixtures/bridge');
const { startPeer, watch } = require('./fixtures/tcp-broker');
const { notifications } = require('./fixtures/notifications');
const { startDroppingProxy } = require('./fixtures/nats-dropping-proxy');
const { subscriptionProperties } = require('../../schemas');

const orvaneCli = path.join(__dirname, '..', '..', 'bin', 'orvane.js');
const skip = (!haveNats && 'needs nats-server') || (!haveBridge && 'orvane-bridge was not built (no libnats)');
const TIMEOUT_MS = 1500;
const LEASE_MS = 1500;
// Small, so that the tests can go over it without megabytes.
const MAX_PAYLOAD = 64 * 1024;

// What a call gave, comparable between two sites: the result's fields, or
// the error's message and code; bulk entries without their timestamps and
// with addresses relative to `base`.
async function outcome(call, base) {
  try {
    const result = await call();
    if (Array.isArray(result)) {
      return result.map(({ address, value, type, result: code }) =>
        ({ address: address.slice(base.length), value, type, result: code.text }));
    }
    return { ...result };
  } catch (error) {
    return { error: error.message, code: error.code };
  }
}

// The same operations of the client's suite, on nodes below `base`.
async function scenario(client, base) {
  const values = [
    ['int64', -(2n ** 63n)],
    ['uint64', 2n ** 64n - 1n],
    ['double', -0],
    ['timestamp', new Date(Date.UTC(1999, 11, 31, 23, 59, 59, 999))],
    ['string', 'ß and € and 😀'],
    ['arstring', ['a', '', 'ß']],
    ['arint32', [1, -2, 2 ** 31 - 1]],
    ['ardouble', [1.5, -0, Number.MAX_VALUE]],
    ['bool8', true],
  ];
  const at = (i) => `${base}/v${i}`;
  const steps = [];
  const step = async (label, call) => steps.push([label, await outcome(call, base)]);
  for (const [i, [type, value]] of values.entries()) {
    await step(`create ${type}`, () => client.create(at(i), value, type));
    await step(`read ${type}`, () => client.read(at(i)));
  }
  await step('create twice', () => client.create(at(0), 1n, 'int64'));
  await step('write', () => client.write(at(0), 5n, 'int64'));
  await step('read written', () => client.read(at(0)));
  await step('write another type', () => client.write(at(0), 'text', 'string'));
  await step('read after', () => client.read(at(0)));
  await step('browse', () => client.browse(base));
  await step('metadata', () => client.readMetadata(at(1)));
  const addresses = values.map((v, i) => at(i)).concat(`${base}/none`);
  await step('bulkRead', () => client.bulkRead(addresses));
  await step('bulkWrite', () => client.bulkWrite([at(0), at(2), `${base}/none`], [7n, 2.5, 1], ['int64', 'double', 'int32']));
  await step('bulkRead written', () => client.bulkRead([at(0), at(2)]));
  await step('bulkBrowse', () => client.bulkBrowse([base, at(0)]));
  await step('bulkReadMetadata', () => client.bulkReadMetadata([at(0), `${base}/none`]));
  await step('bulkCreate', () => client.bulkCreate([`${base}/c1`, at(0)], [1, 2], ['int32', 'int32']));
  await step('bulkRemove', () => client.bulkRemove([`${base}/c1`, `${base}/none`]));
  await step('remove', () => client.remove(at(1)));
  await step('read removed', () => client.read(at(1)));
  await step('read missing', () => client.read(`${base}/none`));
  return steps;
}

describe('orvane-bridge between two sites', { skip }, () => {
  let nats;
  let siteA;
  let siteB;
  const bridges = [];
  let a;
  let b;
  let nodes;

  before(async () => {
    nats = await startNats({ extra: `max_payload: ${MAX_PAYLOAD}` });
    siteA = await startBroker({ memory: ['mem/**'] });
    siteB = await startBroker({ memory: [] });
    a = await connect(siteA.ipcPath);
    b = await connect(siteB.ipcPath);
    nodes = await startPeer('bridge-site-nodes.js', [siteA.ipcPath]);
    const common = { nats: nats.url, args: ['--request-timeout', String(TIMEOUT_MS), '--lease', String(LEASE_MS)] };
    bridges.push(await startBridge({ ...common, ipcPath: siteA.ipcPath, site: 'a' }));
    bridges.push(await startBridge({ ...common, ipcPath: siteB.ipcPath, site: 'b', imports: ['a', 'c'] }));
  });

  after(async () => {
    for (const bridge of bridges) await bridge.stop();
    await nodes?.stop();
    await a?.system.stop();
    await b?.system.stop();
    await siteA?.stop();
    await siteB?.stop();
    await nats?.stop();
  });

  it('gives the client the same results for imported nodes as at their site', async () => {
    const local = await scenario(a.client, 'mem/local');
    const imported = await scenario(b.client, 'sites/a/mem/imported');
    assert.deepStrictEqual(imported, local);
    // And the imported calls changed the nodes at site a.
    assert.deepStrictEqual({ ...(await a.client.read('mem/imported/v0')) }, { value: 7n, type: 'int64' });
    // The root of the other site is a node like any other.
    const root = await b.client.browse('sites/a');
    assert.ok(root.value.includes('mem'), JSON.stringify(root));
  });

  it('reads and writes imported nodes as JSON as at their site', async () => {
    const cases = [
      { type: 'int64', value: -(2n ** 63n), json: '9223372036854775807' },
      { type: 'uint64', value: 2n ** 64n - 1n, json: '1' },
      { type: 'double', value: 0.1, json: '-2.5e-300' },
      { type: 'string', value: 'ß "quoted" 😀', json: '"€\\n"' },
      { type: 'bool8', value: false, json: 'true' },
      { type: 'arint32', value: [1, -2, 2 ** 31 - 1], json: '[3, 4]' },
      { type: 'arstring', value: ['a', ''], json: '["x", "y", "z"]' },
      { type: 'timestamp', value: new Date(Date.UTC(2001, 0, 2, 3, 4, 5, 6)), json: '"2030-06-07T08:09:10.011Z"' },
    ];
    const json = async (client, address, call) => outcome(() => call(client, address), '');
    for (const [i, { type, value, json: written }] of cases.entries()) {
      const local = `mem/json/${type}`;
      const imported = `sites/a/${local}`;
      await a.client.create(local, value, type);
      for (const indent of [[], [2]]) {
        const there = await json(a.client, local, (c, x) => c.readJson(x, ...indent));
        assert.equal(typeof there.value, 'string', JSON.stringify(there));
        assert.deepStrictEqual(await json(b.client, imported, (c, x) => c.readJson(x, ...indent)), there,
          `readJson ${type} ${indent}`);
      }
      assert.deepStrictEqual(await json(b.client, imported, (c, x) => c.writeJson(x, written)),
        await json(a.client, `${local}-twin`, async (c, x) => {
          await c.create(x, value, type);
          return c.writeJson(x, written);
        }), `writeJson ${type}`);
      // What the imported write left at the site is what the local one left.
      assert.deepStrictEqual({ ...(await a.client.read(local)) }, { ...(await a.client.read(`${local}-twin`)) }, type);
      assert.notDeepStrictEqual((await a.client.read(local)).value, value, `${type} #${i} was written`);
    }
    // JSON that does not fit the node's type fails as it fails at the site.
    assert.deepStrictEqual(await json(b.client, 'sites/a/mem/json/int64', (c, x) => c.writeJson(x, '"text"')),
      await json(a.client, 'mem/json/int64', (c, x) => c.writeJson(x, '"text"')));
  });

  it('lets the command line read and browse imported nodes as it does the site\'s own', async () => {
    await a.client.create('mem/cli/level', 12.5, 'double');
    await a.client.create('mem/cli/name', 'pump', 'string');
    const cli = (ipcPath, args) => new Promise((resolve) => {
      execFile(process.execPath, [orvaneCli, '--ipc', ipcPath, ...args], { timeout: 30000 },
        (error, stdout, stderr) => resolve({ code: error?.code ?? 0, stdout, stderr }));
    });
    for (const command of [['read', 'mem/cli/level'], ['read', 'mem/cli/name'], ['browse', 'mem/cli']]) {
      const [verb, address] = command;
      const there = await cli(siteA.ipcPath, [verb, address]);
      assert.equal(there.code, 0, there.stderr);
      assert.match(there.stdout, /12\.5|pump|level/, there.stdout);
      const here = await cli(siteB.ipcPath, [verb, `sites/a/${address}`]);
      assert.deepStrictEqual({ ...here, stdout: here.stdout.replaceAll('sites/a/', '') }, there, command.join(' '));
    }
  });

  it('answers a site\'s other nodes while many requests wait on one that does not answer', async () => {
    await a.client.create('mem/quick', 'quick', 'string');
    // A site of its own, with a timeout long enough that nothing held ends
    // during the test; each held read from a process of its own, since a
    // client waits for one answer at a time.
    const long = { nats: nats.url, args: ['--request-timeout', '60000'] };
    const pair = [await startBridge({ ...long, ipcPath: siteA.ipcPath, site: 'slow' })];
    pair.push(await startBridge({ ...long, ipcPath: siteB.ipcPath, site: 'b2', imports: ['slow'] }));
    const readers = [];
    try {
      const heldSoFar = () => Number([...nodes.output().matchAll(/held (\d+)/g)].pop()?.[1] ?? 0);
      const before = heldSoFar();
      // More than any pool of threads the exporter could keep blocked.
      for (let i = 0; i < 12; i += 1) {
        readers.push(spawn(process.execPath, [orvaneCli, '--ipc', siteB.ipcPath, 'read', 'sites/slow/held/x'],
          { stdio: 'ignore' }));
      }
      await nodes.waitFor(new RegExp(`held ${before + 12}\n`));
      const quick = [];
      for (let i = 0; i < 10; i += 1) quick.push((await b.client.read('sites/slow/mem/quick')).value);
      assert.deepStrictEqual(quick, Array(10).fill('quick'));
      assert.ok(readers.every((reader) => reader.exitCode === null), 'a held read ended');
    } finally {
      for (const reader of readers) reader.kill();
      for (const bridge of pair) await bridge.stop();
    }
  });

  it('sends a bulk call of 1,000 nodes as one request and one reply', async () => {
    const count = 1000;
    const local = Array.from({ length: count }, (v, i) => `mem/many/n${i}`);
    await a.client.bulkCreate(local, local.map((v, i) => BigInt(i) * 3n), local.map(() => 'int64'));
    const before = (await nats.monitor('varz')).in_msgs;
    const results = await b.client.bulkRead(local.map((address) => `sites/a/${address}`));
    const messages = (await nats.monitor('varz')).in_msgs - before;
    assert.ok(messages <= 4, `${messages} messages for one bulk read`);
    assert.deepStrictEqual(results.map((r) => [r.result.text, r.value]),
      local.map((v, i) => ['OV_OK', BigInt(i) * 3n]));
  });

  it('ends every request with the code of what NATS reported', async () => {
    const big = 'x'.repeat(MAX_PAYLOAD * 2);
    await a.client.create('mem/big', big, 'string');
    await a.client.create('mem/small', 'small', 'string');
    const cases = [
      { what: 'a site nobody exports', call: () => b.client.read('sites/c/x'), code: 'OV_RESOURCE_UNAVAILABLE' },
      { what: 'a node that does not answer', call: () => b.client.read('sites/a/held/x'), code: 'OV_TIMEOUT' },
      {
        what: 'an address over the servers\' control line',
        call: () => b.client.read(`sites/a/mem/${'x'.repeat(4000)}`),
        code: 'OV_LIMIT_MAX',
      },
      { what: 'a value over max_payload', call: () => b.client.write('sites/a/mem/small', big), code: 'OV_LIMIT_MAX' },
      { what: 'an answer over max_payload', call: () => b.client.read('sites/a/mem/big'), code: 'OV_LIMIT_MAX' },
    ];
    for (const c of cases) {
      const started = Date.now();
      const error = await c.call().then(() => null, (e) => e);
      assert.equal(error?.code, c.code, `${c.what}: ${error?.message}`);
      assert.ok(Date.now() - started < TIMEOUT_MS + 2000, `${c.what} settled in ${Date.now() - started} ms`);
    }
    // Nothing was cut short on the way: both values are as they were.
    assert.equal((await a.client.read('mem/small')).value, 'small');
    assert.equal((await a.client.read('mem/big')).value, big);
  });

  it('splits a bulk call over max_payload into calls that fit', async () => {
    const half = 'y'.repeat(MAX_PAYLOAD * 0.4);
    const addresses = ['mem/split/a', 'mem/split/b', 'mem/split/c'];
    await a.client.bulkCreate(addresses, addresses.map(() => half), addresses.map(() => 'string'));
    const results = await b.client.bulkRead(addresses.map((address) => `sites/a/${address}`));
    assert.deepStrictEqual(results.map((r) => [r.result.text, r.value?.length]),
      addresses.map(() => ['OV_OK', half.length]));
  });

  it('shares a site\'s requests between its bridges and goes on when one dies', async () => {
    const second = await startBridge({ ipcPath: siteA.ipcPath, site: 'a', nats: nats.url });
    bridges.push(second);
    const exporters = async () => (await nats.monitor('connz')).connections
      .filter((c) => c.name === 'orvane-bridge/a').map((c) => c.in_msgs);
    const before = await exporters();
    for (let i = 0; i < 100; i++) await b.client.write('sites/a/counted/x', i, 'int32');
    const after = await exporters();
    assert.equal(after.length, 2);
    assert.ok(after.every((n, i) => n > before[i]), `replies per exporter: ${before} -> ${after}`);

    bridges[0].child.kill('SIGKILL');
    await new Promise((resolve) => bridges[0].child.once('exit', resolve));
    for (let i = 100; i < 150; i++) {
      assert.equal((await b.client.write('sites/a/counted/x', i, 'int32')).text, 'OV_OK');
    }
    // Every write reached the node once (its lines may still be on the way).
    const deadline = Date.now() + 5000;
    while (!/wrote 149\n/.test(nodes.output()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    const seen = [...nodes.output().matchAll(/wrote (\d+)/g)].map((m) => Number(m[1]));
    assert.deepStrictEqual(seen, Array.from({ length: 150 }, (v, i) => i));
  });

  it('subscribes across sites under a lease, without sampling across the link', async () => {
    await a.client.create('mem/watched', 1, 'int32');
    const notes = notifications();
    const subscription = await b.client.createSubscription(
      subscriptionProperties({ id: 'across', publishIntervalMs: 10, samplingIntervalMs: 50 }), notes.callback);
    await subscription.subscribe('sites/a/mem/watched');
    await notes.waitFor((n) => n.value === 1);
    for (const value of [2, 3]) {
      await a.client.write('mem/watched', value, 'int32');
      await notes.waitFor((n) => n.value === value);
    }
    // Sampled every 50 ms here, the node costs the link only its lease's
    // renewals (a request and a reply every lease/3).
    const before = (await nats.monitor('varz')).in_msgs;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const messages = (await nats.monitor('varz')).in_msgs - before;
    assert.ok(messages <= 8, `${messages} messages in a second of a quiet subscription`);

    // The importing bridge frozen past its lease: the lease ends at site a,
    // and once thawed the subscription resumes with the current value.
    const importer = bridges[1];
    const exporters = bridges.filter((x) => x !== importer && x.child.exitCode === null && x.child.signalCode === null);
    importer.child.kill('SIGSTOP');
    try {
      await Promise.any(exporters.map((x) => x.waitFor(/lease b-\S+ not renewed/)));
      await a.client.write('mem/watched', 4, 'int32');
    } finally {
      importer.child.kill('SIGCONT');
    }
    await notes.waitFor((n) => n.value === 4);
    await a.client.write('mem/watched', 5, 'int32');
    await notes.waitFor((n) => n.value === 5);
    await subscription.unsubscribeAll?.();
  });

  it('tells a subscriber of a change too large to travel, and goes on', async () => {
    await a.client.create('mem/grows', 'small', 'string');
    const notes = notifications();
    const subscription = await b.client.createSubscription(
      subscriptionProperties({ id: 'too-large', publishIntervalMs: 10, samplingIntervalMs: 50 }), notes.callback);
    await subscription.subscribe('sites/a/mem/grows');
    await notes.waitFor((n) => n.value === 'small');
    await a.client.write('mem/grows', 'z'.repeat(MAX_PAYLOAD * 2), 'string');
    const [refused] = await notes.waitFor((n) => n.info.status !== 0);
    assert.deepStrictEqual([refused.result.text, refused.value], ['OV_LIMIT_MAX', null]);
    await a.client.write('mem/grows', 'small again', 'string');
    await notes.waitFor((n) => n.value === 'small again');
  });

  it('heals a lost batch of changes with the current value, not the last one that came', async () => {
    // A third site imports a through a link that loses what it is told to.
    const proxy = await startDroppingProxy(nats.port);
    const siteC = await startBroker({ memory: [] });
    const c = await connect(siteC.ipcPath);
    const importer = await startBridge({ ipcPath: siteC.ipcPath, site: 'c', nats: proxy.url, imports: ['a'],
      args: ['--request-timeout', String(TIMEOUT_MS), '--lease', String(LEASE_MS)] });
    try {
      await a.client.bulkCreate(['mem/heal/x', 'mem/heal/y'], [1, 1], ['int32', 'int32']);
      const notes = notifications();
      const subscription = await c.client.createSubscription(
        subscriptionProperties({ id: 'healed', publishIntervalMs: 10, samplingIntervalMs: 50 }), notes.callback);
      for (const address of ['sites/a/mem/heal/x', 'sites/a/mem/heal/y']) await subscription.subscribe(address);
      const latest = (address) => notes.calls.filter((n) => n.info.address === address).at(-1)?.value;
      await notes.waitFor(() => latest('sites/a/mem/heal/x') === 1 && latest('sites/a/mem/heal/y') === 1);
      // Wait until the lease's values answer the samples: a change of x then travels only in a batch.
      await new Promise((resolve) => setTimeout(resolve, 500));

      const lost = await proxy.dropNext('\\.chg$');
      await a.client.write('mem/heal/x', 2, 'int32');
      await lost.dropped;
      // Only a later batch, of y, shows the gap; x must then be read afresh.
      await a.client.write('mem/heal/y', 2, 'int32');
      await notes.waitFor(() => latest('sites/a/mem/heal/y') === 2);
      await notes.waitFor(() => latest('sites/a/mem/heal/x') === 2);
      assert.deepStrictEqual({ ...(await c.client.read('sites/a/mem/heal/x')) }, { value: 2, type: 'int32' });
    } finally {
      await importer.stop();
      await c.system.stop();
      await siteC.stop();
      await proxy.stop();
    }
  });

  it('ends, saying why, when another provider already serves an imported site', async () => {
    const child = spawn(bridgeProgram, ['--ipc', siteB.ipcPath, '--site', 'b2', '--nats', nats.url, '--import', 'a'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const output = watch(child);
    const code = await new Promise((resolve) => child.once('exit', resolve));
    assert.equal(code, 1, output.output());
    assert.match(output.output(), /refuses sites\/a\/\*\* \(OV_ALREADY_EXISTS\)/);
    assert.equal((await b.client.read('sites/a/mem/small')).value, 'small', 'the first importer still serves');
  });

  it('answers at once while no NATS server is reachable', async () => {
    await nats.stop();
    const deadline = Date.now() + 10000;
    let error;
    do {
      error = await b.client.read('sites/a/mem/small').then(() => null, (e) => e);
    } while (error?.code !== 'OV_CLIENT_NOT_CONNECTED' && Date.now() < deadline);
    assert.equal(error?.code, 'OV_CLIENT_NOT_CONNECTED', error?.message);
    const started = Date.now();
    await assert.rejects(b.client.read('sites/a/mem/small'), { code: 'OV_CLIENT_NOT_CONNECTED' });
    assert.ok(Date.now() - started < TIMEOUT_MS, `refused after ${Date.now() - started} ms`);
    // The site's own nodes are untouched by the lost link.
    assert.equal((await a.client.read('mem/small')).value, 'small');
    nats = null;
  });
});
