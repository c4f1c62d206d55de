'use strict';
// A fleet of sites joined by orvane-bridge: a hub and SITES leaf sites,
// each site a host of its own (a network namespace with a veth link to the
// hub) running a nats-server leaf node, a broker, a bridge and a provider of
// NODES nodes that report RATE changes a second between them (each value
// the change's CLOCK_MONOTONIC time); one dashboard at the hub subscribed
// to every node of every site. Prints notifications a second, the p50 and
// p99 delay from change to the dashboard's callback, and the resident
// memory of each site's processes. Needs root and iproute2. Not part of
// the tests.
//
//   node reliability/bridge-fleet.js [--sites 30] [--nodes 1000] [--rate 200] [--seconds 20]

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const fixtures = path.join(root, 'test', 'js', 'fixtures');
const { startBroker, connect } = require(path.join(fixtures, 'broker'));
const { startNatsIn } = require(path.join(fixtures, 'nats'));
const { startBridge } = require(path.join(fixtures, 'bridge'));
const { watch, stopChild } = require(path.join(fixtures, 'tcp-broker'));
const { subscriptionProperties } = require(path.join(root, 'schemas'));

const argument = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
};
const SITES = argument('sites', 30);
const NODES = argument('nodes', 1000);
const RATE = argument('rate', 200);
const SECONDS = argument('seconds', 20);
const bin = path.join(root, 'build', 'bin');
const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const residentKiB = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
};
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

async function main() {
  const cleanups = [];
  const later = (fn) => cleanups.unshift(fn);
  try {
    const tag = crypto.randomBytes(2).toString('hex');
    const hub = `ovfh-${tag}`;
    ip('netns', 'add', hub);
    later(() => ip('netns', 'del', hub));
    ip('-n', hub, 'link', 'set', 'lo', 'up');
    const sites = [];
    for (let i = 0; i < SITES; i++) {
      const site = { name: `f${i}`, namespace: `ovf${i}-${tag}`, device: `ovf${i}s${tag}`, hubDevice: `ovf${i}h${tag}` };
      site.hubAddress = `10.250.${i}.1`;
      ip('netns', 'add', site.namespace);
      later(() => ip('netns', 'del', site.namespace));
      ip('link', 'add', site.hubDevice, 'type', 'veth', 'peer', 'name', site.device);
      ip('link', 'set', site.hubDevice, 'netns', hub);
      ip('link', 'set', site.device, 'netns', site.namespace);
      ip('-n', hub, 'addr', 'add', `${site.hubAddress}/30`, 'dev', site.hubDevice);
      ip('-n', site.namespace, 'addr', 'add', `10.250.${i}.2/30`, 'dev', site.device);
      ip('-n', hub, 'link', 'set', site.hubDevice, 'up');
      ip('-n', site.namespace, 'link', 'set', site.device, 'up');
      ip('-n', site.namespace, 'link', 'set', 'lo', 'up');
      sites.push(site);
    }
    const hubNats = await startNatsIn({ namespace: hub, name: 'hub', host: '0.0.0.0', port: 4222,
      leaf: { listen: '0.0.0.0:7422' } });
    later(() => hubNats.stop());
    const local = 'nats://127.0.0.1:4222';
    await Promise.all(sites.map(async (site) => {
      site.nats = await startNatsIn({ namespace: site.namespace, name: site.name, port: 4222,
        leaf: { remotes: [`nats-leaf://${site.hubAddress}:7422`] } });
      later(() => site.nats.stop());
      site.broker = await startBroker({ memory: [] });
      later(() => site.broker.stop());
      site.provider = spawn('ip', ['netns', 'exec', site.namespace, path.join(bin, 'orvane-change-provider'),
        '--ipc', site.broker.ipcPath, '--prefix', 'plant/n', '--nodes', String(NODES), '--mode', 'reports'],
      { stdio: ['pipe', 'pipe', 'pipe'] });
      const output = watch(site.provider);
      later(() => stopChild(site.provider));
      await output.waitFor(/ready/);
      site.bridge = await startBridge({ namespace: site.namespace, ipcPath: site.broker.ipcPath, site: site.name,
        nats: local, args: ['--lease', '10000'] });
      later(() => site.bridge.stop());
    }));
    const hubBroker = await startBroker({ memory: [] });
    later(() => hubBroker.stop());
    const hubBridge = await startBridge({ namespace: hub, ipcPath: hubBroker.ipcPath, site: 'hub', nats: local,
      imports: sites.map((s) => s.name), args: ['--lease', '10000'] });
    later(() => hubBridge.stop());

    const dashboard = await connect(hubBroker.ipcPath);
    later(() => dashboard.system.stop());
    let notifications = 0;
    let counting = false;
    const delaysUs = [];
    const onChange = (result, item) => {
      if (!counting || typeof item.value !== 'bigint' || item.value < 1000000000n) return;
      notifications += 1;
      delaysUs.push(Number(process.hrtime.bigint() - item.value) / 1000);
    };
    // A client holds at most 10,000 subscribed addresses: one per 10 sites.
    const perClient = Math.max(1, Math.floor(10000 / NODES));
    for (let first = 0; first < sites.length; first += perClient) {
      const client = await dashboard.system.createClient('ipc://');
      const subscription = await client.createSubscription(
        subscriptionProperties({ id: `fleet-${first}`, publishIntervalMs: 50, samplingIntervalMs: 100, queueSize: 1 }),
        onChange);
      const addresses = [];
      for (const site of sites.slice(first, first + perClient)) {
        for (let n = 0; n < NODES; n++) addresses.push(`sites/${site.name}/plant/n${n}`);
      }
      await subscription.subscribeMulti(addresses);
    }
    await new Promise((resolve) => setTimeout(resolve, 5000));  // leases open, first values in

    counting = true;
    const started = Date.now();
    for (const site of sites) site.provider.stdin.write(`rate ${RATE} ${SECONDS}\n`);
    await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000 + 1000));
    counting = false;
    const elapsed = (Date.now() - started) / 1000;

    const memory = sites.map((site) => ({
      nats: residentKiB(site.nats.child.pid), broker: residentKiB(site.broker.pid),
      bridge: residentKiB(site.bridge.child.pid), provider: residentKiB(site.provider.pid),
    }));
    const sorted = delaysUs.sort((x, y) => x - y);
    const mean = (key) => memory.reduce((sum, m) => sum + m[key], 0) / memory.length / 1024;
    process.stdout.write(`sites ${SITES}, nodes per site ${NODES}, changes per site ${RATE}/s for ${SECONDS} s\n`);
    process.stdout.write(`changes sent ${SITES * RATE * SECONDS}, notifications at the dashboard ${notifications}` +
      ` (${(notifications / elapsed).toFixed(0)}/s)\n`);
    if (sorted.length > 0) {
      process.stdout.write(`change to callback: p50 ${(percentile(sorted, 0.5) / 1000).toFixed(1)} ms, ` +
        `p99 ${(percentile(sorted, 0.99) / 1000).toFixed(1)} ms\n`);
    }
    process.stdout.write(`resident per site (MiB): nats ${mean('nats').toFixed(1)}, broker ${mean('broker').toFixed(1)}, bridge ${mean('bridge').toFixed(1)}, ` +
      `provider ${mean('provider').toFixed(1)}; hub bridge ${(residentKiB(hubBridge.child.pid) / 1024).toFixed(1)}\n`);
  } finally {
    for (const cleanup of cleanups) {
      try {
        await cleanup();
      } catch {
        // already gone
      }
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
