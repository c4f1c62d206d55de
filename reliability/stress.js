'use strict';
// Long-running stress of the module's object lifetimes, in one process run
// with --expose-gc: systems, clients, providers with nodes, subscriptions
// and reads, created and dropped in random order; systems stopped first or
// simply dropped and left to the collector.
//
//   node --expose-gc reliability/stress.js [--cycles 50000] [--seed 1]
//
// Prints objects created and finalised of each class (they must be equal
// once everything is dropped) and the slope of the resident size, measured
// after forced collections, per 10,000 cycles. Exits 1 when an object was
// never finalised.

const rig = require('./lib/rig');
const { OrvaneSystem } = require('..');
const { subscriptionProperties } = require('../schemas');

const LIVE_LIMIT = 12; // of each kind, so that the process stays small and the work stays varied
const SAMPLE_EVERY = 1000;

function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

async function main() {
  if (typeof global.gc !== 'function') throw new Error('run with node --expose-gc');
  const opts = rig.options({ cycles: 50000, seed: 1 });
  const rand = random(opts.seed);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const ipc = rig.makeIpcDir('stress');
  const broker = await rig.startBroker(ipc.dir, ['mem/**']);

  const created = { OrvaneSystem: 0, Client: 0, Provider: 0, Subscription: 0 };
  const finalised = { OrvaneSystem: 0, Client: 0, Provider: 0, Subscription: 0 };
  const registry = new FinalizationRegistry((kind) => { finalised[kind] += 1; });
  const track = (kind, object) => {
    created[kind] += 1;
    registry.register(object, kind);
    return object;
  };
  const live = { systems: [], clients: [], providers: [], subscriptions: [] };
  const drop = (list, item) => list.splice(list.indexOf(item), 1);
  const forget = (system) => {
    for (const key of ['clients', 'providers', 'subscriptions']) live[key] = live[key].filter((o) => o.system !== system);
    drop(live.systems, system);
  };
  const seeder = new OrvaneSystem(ipc.dir);
  await seeder.start(false);
  const seedClient = await seeder.createClient('ipc://');
  for (let i = 0; i < 8; i += 1) await seedClient.create(`mem/s${i}`, i, 'int32');
  let nodes = 0;

  const actions = [
    async function newSystem() {
      if (live.systems.length >= LIVE_LIMIT) return;
      const system = track('OrvaneSystem', new OrvaneSystem(ipc.dir));
      await system.start(false);
      live.systems.push(system);
    },
    async function newClient() {
      const system = pick(live.systems);
      if (!system || live.clients.length >= LIVE_LIMIT) return;
      live.clients.push({ system, client: track('Client', await system.createClient('ipc://')) });
    },
    async function newProvider() {
      const system = pick(live.systems);
      if (!system || live.providers.length >= LIVE_LIMIT) return;
      const provider = track('Provider', await system.createProvider('ipc://'));
      await provider.start();
      await provider.registerNode(`stress/n${(nodes += 1)}`, { onRead: (a, d, result) => result.setResult(0, 1) });
      live.providers.push({ system, provider });
    },
    async function newSubscription() {
      const entry = pick(live.clients);
      if (!entry || live.subscriptions.length >= LIVE_LIMIT) return;
      const subscription = track('Subscription', await entry.client.createSubscription(
        subscriptionProperties({ id: `s${created.Subscription}`, publishIntervalMs: 20 }), () => {}));
      await subscription.subscribe(`mem/s${Math.floor(rand() * 8)}`);
      live.subscriptions.push({ system: entry.system, subscription });
    },
    async function read() {
      const entry = pick(live.clients);
      if (entry) await entry.client.read(`mem/s${Math.floor(rand() * 8)}`).catch(() => {});
    },
    async function closeSubscription() {
      const entry = pick(live.subscriptions);
      if (!entry) return;
      await entry.subscription.unsubscribeAll().catch(() => {});
      drop(live.subscriptions, entry);
    },
    async function unregister() {
      const entry = pick(live.providers);
      if (!entry) return;
      for (const path of entry.provider.getRegisteredNodePaths().value || []) await entry.provider.unregisterNode(path);
      drop(live.providers, entry);
    },
    async function dropClient() {
      const entry = pick(live.clients);
      if (entry) drop(live.clients, entry);
    },
    async function stopSystem() {
      const system = pick(live.systems);
      if (!system) return;
      await system.stop();
      forget(system);
    },
    async function dropSystem() {
      const system = pick(live.systems);
      if (system) drop(live.systems, system);
    },
  ];

  const samples = [];
  for (let cycle = 1; cycle <= opts.cycles; cycle += 1) {
    await pick(actions)();
    if (cycle % 50 === 0) await new Promise((resolve) => setImmediate(resolve));
    if (cycle % SAMPLE_EVERY === 0) {
      global.gc();
      await new Promise((resolve) => setTimeout(resolve, 5));
      samples.push([cycle, rig.residentMiB(process.pid)]);
    }
  }
  // In a function of its own: a suspended async frame keeps the last value
  // of its loop variables, which would keep the last system reachable.
  const stopAll = async () => {
    for (const system of live.systems.slice()) {
      await system.stop();
      forget(system);
    }
  };
  await stopAll();
  await seeder.stop();
  const deadline = Date.now() + 20000;
  const done = () => Object.keys(created).every((kind) => finalised[kind] === created[kind]);
  while (!done() && Date.now() < deadline) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await broker.stop();
  ipc.remove();

  // Least-squares slope of the resident size over the cycles, from the
  // second half of the run so that start-up growth is left out.
  const tail = samples.length >= 4 ? samples.slice(Math.floor(samples.length / 2)) : samples;
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  const mx = mean(tail.map(([x]) => x));
  const my = mean(tail.map(([, y]) => y));
  const slope = tail.reduce((s, [x, y]) => s + (x - mx) * (y - my), 0) / tail.reduce((s, [x]) => s + (x - mx) ** 2, 0);
  for (const kind of Object.keys(created)) console.log(`${kind.padEnd(14)} created ${created[kind]}, finalised ${finalised[kind]}`);
  console.log(`resident MiB: first sample ${samples[0][1].toFixed(1)}, last ${samples[samples.length - 1][1].toFixed(1)}`);
  console.log(`resident slope over the second half: ${(slope * 10000).toFixed(2)} MiB per 10,000 cycles`);
  process.exit(done() ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
