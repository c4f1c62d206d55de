'use strict';
// orvane-bridge on a cluster of three nats-servers while traffic runs: one
// server killed, another frozen (SIGSTOP) and thawed. Every request settles
// with a value or a code within its timeout, no write reaches the node
// twice, and requests and a subscription go on once the frozen server is
// back.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { startBroker, connect } = require('./fixtures/broker');
const { haveNats, startCluster } = require('./fixtures/nats');
const { startBridge, haveBridge } = require('./fixtures/bridge');
const { startPeer } = require('./fixtures/tcp-broker');
const { notifications } = require('./fixtures/notifications');
const { subscriptionProperties } = require('../../schemas');

const skip = (!haveNats && 'needs nats-server') || (!haveBridge && 'orvane-bridge was not built (no libnats)');
const TIMEOUT_MS = 1500;
// The broker waits this much longer than the bridge for a node's answer.
const SETTLE_MS = TIMEOUT_MS + 2000 + 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

it('settles every request while one server dies and another freezes', { skip, timeout: 90000 }, async (t) => {
  const cluster = await startCluster(3);
  t.after(() => cluster.stop());
  const [n1, n2, n3] = cluster.servers;
  const siteA = await startBroker({ memory: ['mem/**'] });
  t.after(() => siteA.stop());
  const siteB = await startBroker({ memory: [] });
  t.after(() => siteB.stop());
  const nodes = await startPeer('bridge-site-nodes.js', [siteA.ipcPath]);
  t.after(() => nodes.stop());
  // Each bridge prefers its own server and fails over to the others.
  const prefer = (first) => [first.url, ...cluster.urls.filter((url) => url !== first.url)];
  const args = ['--request-timeout', String(TIMEOUT_MS)];
  for (const [ipcPath, site, home, imports] of [
    [siteA.ipcPath, 'a', n1, []], [siteA.ipcPath, 'a', n2, []], [siteB.ipcPath, 'b', n3, ['a']]]) {
    const bridge = await startBridge({ ipcPath, site, nats: prefer(home), imports, args });
    t.after(() => bridge.stop());
  }
  const b = await connect(siteB.ipcPath);
  t.after(() => b.system.stop());
  assert.equal((await b.client.read('sites/a/counted/x')).value, 'counted');
  const a = await connect(siteA.ipcPath);
  t.after(() => a.system.stop());
  await a.client.create('mem/watched', 0, 'int32');
  const notes = notifications();
  const subscription = await b.client.createSubscription(
    subscriptionProperties({ id: 'through-failures', publishIntervalMs: 10, samplingIntervalMs: 50 }), notes.callback);
  await subscription.subscribe('sites/a/mem/watched');
  await notes.waitFor((n) => n.value === 0);

  let next = 0;
  const outcomes = [];
  let running = true;
  // A client each: one client's calls are serialised.
  const worker = async () => {
    const client = await b.system.createClient('ipc://');
    while (running) {
      const value = next++;
      const started = Date.now();
      const write = await client.write('sites/a/counted/x', value, 'int32').then((r) => r.text, (e) => e.code);
      const read = await client.read('sites/a/counted/x').then((r) => r.value, (e) => e.code);
      outcomes.push({ value, write, read, ms: Date.now() - started });
      // A call refused at once must not keep the timers from running.
      await new Promise(setImmediate);
    }
  };
  const workers = Array.from({ length: 4 }, worker);
  await sleep(1000);
  n1.child.kill('SIGKILL');
  await sleep(1000);
  n2.child.kill('SIGSTOP');
  n2.frozen = true;
  await sleep(4000);
  n2.child.kill('SIGCONT');
  n2.frozen = false;
  await sleep(2000);
  running = false;
  await Promise.all(workers);

  // A write and a read in sequence: each within its own bound.
  const slow = outcomes.filter((o) => o.ms > 2 * SETTLE_MS);
  assert.deepStrictEqual(slow, [], 'requests that did not settle in time');
  const codes = new Set(['OV_OK', 'OV_TIMEOUT', 'OV_COMMUNICATION_ERROR', 'OV_RESOURCE_UNAVAILABLE',
    'OV_CLIENT_NOT_CONNECTED']);
  for (const o of outcomes) assert.ok(codes.has(o.write), `write ${o.value}: ${o.write}`);
  assert.ok(outcomes.some((o) => o.write === 'OV_OK'));

  // After the heal, requests succeed again without a restart.
  const deadline = Date.now() + 20000;
  let healed;
  do {
    healed = await b.client.write('sites/a/counted/x', -1, 'int32').then((r) => r.text, (e) => e.code);
    if (healed !== 'OV_OK') await sleep(200);
  } while (healed !== 'OV_OK' && Date.now() < deadline);
  assert.equal(healed, 'OV_OK');
  // The subscription resumes with the current value.
  await a.client.write('mem/watched', 42, 'int32');
  await notes.waitFor((n) => n.value === 42);

  // No write reached the node twice, and every write reported done did.
  await sleep(500);
  const seen = [...nodes.output().matchAll(/wrote (-?\d+)/g)].map((m) => Number(m[1]));
  const counts = new Map();
  for (const value of seen) counts.set(value, (counts.get(value) ?? 0) + 1);
  assert.deepStrictEqual([...counts].filter(([value, n]) => n > 1 && value >= 0), [], 'writes applied twice');
  for (const o of outcomes.filter((x) => x.write === 'OV_OK')) assert.ok(counts.has(o.value), `write ${o.value}`);
  t.diagnostic(`${outcomes.length} write+read pairs, ${outcomes.filter((o) => o.write !== 'OV_OK').length} failed`);
});
