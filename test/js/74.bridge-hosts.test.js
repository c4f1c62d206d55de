'use strict';
// Sites as separate hosts: a hub and two leaf sites, each in its own network
// namespace joined to the hub by a veth link, each with its own nats-server
// (the sites' servers leaf nodes of the hub's), talking only over those
// addresses. One site's link goes down and comes back: the other site and
// the hub go on, the cut-off site's own clients go on, its last values stay
// readable at the hub (stale), and after the heal all resumes without a
// restart. Needs root and iproute2; skipped otherwise.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { execFile } = require('node:child_process');
const { startBroker, connect } = require('./fixtures/broker');
const { haveNats, startNatsIn } = require('./fixtures/nats');
const { startBridge, haveBridge, bridgeProgram } = require('./fixtures/bridge');
const { plainEnv, ip, canUseNamespaces } = require('./fixtures/netns');

const skip = (!canUseNamespaces && 'needs root and ip') || (!haveNats && 'needs nats-server') ||
  (!haveBridge && 'orvane-bridge was not built (no libnats)');
const TIMEOUT_MS = 1500;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The code a call ends with ('OV_OK' for a value).
const codeOf = (promise) => promise.then(() => 'OV_OK', (error) => error.code);

async function until(check, what, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`${what} not within ${ms} ms`);
    await sleep(200);
  }
}

function lastValues(namespace, site, addresses) {
  return new Promise((resolve) => {
    execFile('ip', ['netns', 'exec', namespace, bridgeProgram, 'last', '--nats', 'nats://127.0.0.1:4222', '--site', site,
      '--js-domain', 'hub', ...addresses], { env: plainEnv }, (error, stdout) => {
      resolve(stdout.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)));
    });
  });
}

it('joins a hub and two leaf sites on separate hosts, through a partition and its heal', { skip, timeout: 120000 },
  async (t) => {
    const tag = crypto.randomBytes(3).toString('hex');
    const hub = `ovh-${tag}`;
    const sites = ['s1', 's2'].map((name, i) => ({ name, namespace: `ov${name}-${tag}`, device: `ov${name}${tag}`,
      hubDevice: `ovh${i + 1}${tag}` }));
    const [x, y] = crypto.randomBytes(2);
    const net = (i) => `10.${200 + (x % 50)}.${(y + i) % 256}`;
    ip('netns', 'add', hub);
    t.after(() => ip('netns', 'del', hub));
    for (const [i, site] of sites.entries()) {
      ip('netns', 'add', site.namespace);
      t.after(() => ip('netns', 'del', site.namespace));
      site.hubAddress = `${net(i)}.1`;
      ip('link', 'add', site.hubDevice, 'type', 'veth', 'peer', 'name', site.device);
      ip('link', 'set', site.hubDevice, 'netns', hub);
      ip('link', 'set', site.device, 'netns', site.namespace);
      ip('-n', hub, 'addr', 'add', `${site.hubAddress}/30`, 'dev', site.hubDevice);
      ip('-n', site.namespace, 'addr', 'add', `${net(i)}.2/30`, 'dev', site.device);
      for (const [namespace, device] of [[hub, site.hubDevice], [site.namespace, site.device]]) {
        ip('-n', namespace, 'link', 'set', device, 'up');
        ip('-n', namespace, 'link', 'set', 'lo', 'up');
      }
    }

    const hubNats = await startNatsIn({ namespace: hub, name: 'hub', host: '0.0.0.0', port: 4222,
      leaf: { listen: '0.0.0.0:7422' }, jetstream: true, domain: 'hub' });
    t.after(() => hubNats.stop());
    const hubBroker = await startBroker({ memory: [] });
    t.after(() => hubBroker.stop());
    for (const site of sites) {
      const server = await startNatsIn({ namespace: site.namespace, name: site.name, port: 4222,
        leaf: { remotes: [`nats-leaf://${site.hubAddress}:7422`] } });
      t.after(() => server.stop());
      site.broker = await startBroker({ memory: ['mem/**'] });
      t.after(() => site.broker.stop());
      site.local = await connect(site.broker.ipcPath);
      t.after(() => site.local.system.stop());
      await site.local.client.create('mem/x', site.name, 'string');
    }
    const local = 'nats://127.0.0.1:4222';
    const args = ['--request-timeout', String(TIMEOUT_MS), '--mirror', 'mem/**', '--mirror-interval', '200',
      '--js-domain', 'hub'];
    for (const [site, other] of [[sites[0], sites[1]], [sites[1], sites[0]]]) {
      const bridge = await startBridge({ namespace: site.namespace, ipcPath: site.broker.ipcPath, site: site.name,
        nats: local, imports: [other.name], args });
      t.after(() => bridge.stop());
    }
    const hubBridge = await startBridge({ namespace: hub, ipcPath: hubBroker.ipcPath, site: 'hub', nats: local,
      imports: ['s1', 's2'], args: ['--request-timeout', String(TIMEOUT_MS)] });
    t.after(() => hubBridge.stop());
    const centre = await connect(hubBroker.ipcPath);
    t.after(() => centre.system.stop());

    const reads = async (client, address, value) => (await client.read(address).catch(() => ({}))).value === value;
    await until(() => reads(centre.client, 'sites/s1/mem/x', 's1'), 'the hub reading s1');
    assert.equal((await centre.client.read('sites/s2/mem/x')).value, 's2');
    assert.equal((await sites[0].local.client.read('sites/s2/mem/x')).value, 's2');
    await until(async () => (await lastValues(hub, 's1', ['mem/x']))[0]?.value === 's1', 's1 mirrored at the hub');

    // s1's link down.
    ip('-n', sites[0].namespace, 'link', 'set', sites[0].device, 'down');
    await until(async () => (await codeOf(centre.client.read('sites/s1/mem/x'))) !== 'OV_OK', 'the hub losing s1');
    assert.equal((await centre.client.read('sites/s2/mem/x')).value, 's2', 'the hub still reads s2');
    assert.equal((await sites[0].local.client.read('mem/x')).value, 's1', 's1 still serves its own clients');
    await sites[0].local.client.write('mem/x', 's1 while cut off', 'string');
    const stale = await lastValues(hub, 's1', ['mem/x']);
    assert.deepStrictEqual({ value: stale[0].value, stale: stale[0].stale, code: stale[0].code },
      { value: 's1', stale: true, code: 'OV_RESOURCE_UNAVAILABLE' });
    const started = Date.now();
    const code = await codeOf(centre.client.read('sites/s1/mem/x'));
    assert.ok(['OV_RESOURCE_UNAVAILABLE', 'OV_TIMEOUT'].includes(code), code);
    assert.ok(Date.now() - started < TIMEOUT_MS + 2500, `settled in ${Date.now() - started} ms`);

    // The heal: everything resumes, nothing restarted.
    ip('-n', sites[0].namespace, 'link', 'set', sites[0].device, 'up');
    await until(() => reads(centre.client, 'sites/s1/mem/x', 's1 while cut off'), 'the hub reading s1 again');
    await until(() => reads(sites[1].local.client, 'sites/s1/mem/x', 's1 while cut off'), 's2 reading s1 again');
    await until(async () => (await lastValues(hub, 's1', ['mem/x']))[0]?.stale === false, 's1 fresh at the hub');
  });
