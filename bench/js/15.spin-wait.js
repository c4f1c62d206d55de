'use strict';
// Watching for an answer before sleeping, against sleeping at once: each
// synchronous path measured with a spin budget of 50 µs (the default of
// "ipc://"; "tcp://" spins only when asked) and with it off ("spinUs=0"), in
// alternating blocks of one run against the same broker:
//   client.read of the broker's memory provider, over IPC and over TLS;
//   client.read of a JavaScript provider in another process;
//   provider.registerNode of new exact addresses, one after the other.
// Beside p50 and p99, per request: the wake-ups (voluntary context switches)
// and the CPU time of every process on the path (this one, the broker, the
// provider), since spinning trades CPU time for latency.
//
//   node bench/js/15.spin-wait.js [--results FILE] [--load N]
//
// --load N keeps N busy loops running meanwhile (default 0), to see what
// spinning does on a machine with more runnable threads than CPUs.

const { fork } = require('node:child_process');
const { startBroker, startTcpBroker, startJsProvider, makeIpcDir } = require('./lib/processes');
const { options, printHeading, printLatency, printFigure, recordResult, summarize } = require('./lib/report');
const { reportFloors, printFloorRatio, PINGPONG, RELAY } = require('./lib/floors');
const { warmUp, inProcess, nowUs } = require('./lib/timing');
const { countingWakeUps } = require('./lib/wake_ups');
const { waitForConnection } = require('./providers/connection');

const READS = { warmUp: 2000, samples: 20000 };
const REGISTRATIONS = { warmUp: 500, samples: 10000 };
const BLOCKS = 8;
const MEMORY_ADDRESS = 'memory/spin';
const JS_ADDRESS = 'jsbench/value';
const WAYS = [
  { key: 'spin', label: 'spinUs=50 (the ipc:// default)', option: 'spinUs=50' },
  { key: 'nospin', label: 'spinUs=0', option: 'spinUs=0' },
];

function withOption(remote, option) {
  if (!option) return remote;
  return `${remote}${remote.includes('?') ? '&' : '?'}${option}`;
}

function startLoad(count) {
  const loops = Array.from({ length: count }, () => fork('-e', ['for (;;) {}'], { stdio: 'ignore' }));
  return () => loops.forEach((loop) => loop.kill('SIGKILL'));
}

// Each of `ways` ({ what, take(count) } resolving with `count` samples) in
// turns, block by block, counting the wake-ups and CPU time of `pids`.
async function measureWays(plan, pids, ways) {
  const figures = ways.map(() => ({ samples: [], wakeUps: 0, cpuNs: 0 }));
  const block = Math.ceil(plan.samples / BLOCKS);
  while (figures[0].samples.length < plan.samples) {
    const count = Math.min(block, plan.samples - figures[0].samples.length);
    for (const [i, way] of ways.entries()) {
      const { value, wakeUps, cpuNs } = await countingWakeUps(pids, () => way.take(count));
      figures[i].samples.push(...value);
      figures[i].wakeUps += wakeUps;
      figures[i].cpuNs += cpuNs;
    }
  }
  return figures.map(({ samples, wakeUps, cpuNs }) => ({
    ...summarize(samples),
    wakeUpsPerRequest: wakeUps / samples.length,
    cpuUsPerRequest: cpuNs / 1000 / samples.length,
  }));
}

function printWays(title, figures, floors, floorKey, results, key) {
  printHeading(title);
  for (const [i, way] of WAYS.entries()) {
    const figure = figures[i];
    printLatency(way.label, figure);
    printFigure('  wake-ups per request, all its processes', figure.wakeUpsPerRequest, '', '', 2);
    printFigure('  CPU time per request, all its processes', figure.cpuUsPerRequest, 'us');
    printFloorRatio(floors, '  p50', figure.medianUs, floorKey);
    recordResult(results, `js.spin.${key}.${way.key}.median_us`, figure.medianUs);
    recordResult(results, `js.spin.${key}.${way.key}.p99_us`, figure.p99Us);
    recordResult(results, `js.spin.${key}.${way.key}.wake_ups`, figure.wakeUpsPerRequest);
    recordResult(results, `js.spin.${key}.${way.key}.cpu_us`, figure.cpuUsPerRequest);
  }
  const [spin, sleep] = figures;
  printFigure('p50 spinning / p50 sleeping', spin.medianUs / sleep.medianUs, 'x', '', 2);
  printFigure('CPU spinning / CPU sleeping', spin.cpuUsPerRequest / sleep.cpuUsPerRequest, 'x', '', 2);
}

async function compareReads(clients, address, check) {
  const ways = clients.map((client, i) => {
    const what = `read of ${address}, ${WAYS[i].label}`;
    const roundTrip = async () => check(await client.read(address));
    return { what, roundTrip, take: inProcess(what, roundTrip) };
  });
  for (const { what, roundTrip } of ways) await warmUp(READS.warmUp, what, roundTrip);
  return ways;
}

// Registrations of new addresses "<prefix>/n<i>" one after the other, each
// sample the time of one.
function registrations(provider, prefix) {
  let next = 0;
  const onRead = (address, data, result) => result.setResult(0, 1, 'int32');
  const register = async () => {
    const address = `${prefix}/n${next}`;
    next += 1;
    const result = await provider.registerNode(address, { onRead });
    if (!result.isGood) throw new Error(`registerNode ${address}: ${result.text}`);
  };
  return {
    what: `registerNode under ${prefix}`,
    warmUp: async (count) => {
      for (let i = 0; i < count; i += 1) await register();
    },
    take: async (count) => {
      const samples = [];
      for (let i = 0; i < count; i += 1) {
        const start = nowUs();
        await register();
        samples.push(nowUs() - start);
      }
      return samples;
    },
  };
}

async function main() {
  const { results, bin, root } = options();
  const argv = process.argv.slice(2);
  const load = argv.includes('--load') ? Number(argv[argv.indexOf('--load') + 1]) : 0;
  if (!Number.isInteger(load) || load < 0) throw new Error('--load wants a count of busy loops');
  const floors = reportFloors(bin);
  const { OrvaneSystem } = require(root);
  const ipc = makeIpcDir('spin');
  const cleanups = [ipc.remove];
  try {
    const { broker, remote: tlsRemote } = await startTcpBroker(bin, ipc.dir);
    cleanups.push(broker.stop);
    const jsProvider = await startJsProvider('js-provider.js', [ipc.dir]);
    cleanups.push(jsProvider.stop);
    const system = new OrvaneSystem(ipc.dir);
    await system.start(false);
    cleanups.push(() => system.stop());
    const ipcClients = await Promise.all(WAYS.map((way) => system.createClient(withOption('ipc://', way.option))));
    const tlsClients = await Promise.all(WAYS.map((way) => system.createClient(withOption(tlsRemote, way.option))));
    await ipcClients[0].create(MEMORY_ADDRESS, 7, 'int32');
    if (load > 0) cleanups.push(startLoad(load));
    process.stdout.write(`Busy loops beside the run: ${load}\n`);

    const isMemoryValue = ({ value, type }) => type === 'int32' && value === 7;
    const isJsValue = ({ value, type }) => type === 'double' && value === 42.5;
    const brokerOnly = [process.pid, broker.child.pid];
    const withProvider = [...brokerOnly, jsProvider.child.pid];
    const cases = [
      { key: 'memory', title: `client.read of ${MEMORY_ADDRESS} (broker's memory provider), IPC`, pids: brokerOnly,
        floor: PINGPONG, ways: () => compareReads(ipcClients, MEMORY_ADDRESS, isMemoryValue) },
      { key: 'js_process', title: `client.read of ${JS_ADDRESS} (JavaScript provider process), IPC`, pids: withProvider,
        floor: RELAY, ways: () => compareReads(ipcClients, JS_ADDRESS, isJsValue) },
      { key: 'tls', title: `client.read of ${MEMORY_ADDRESS} (broker's memory provider), TLS on loopback`,
        pids: brokerOnly, floor: PINGPONG, ways: () => compareReads(tlsClients, MEMORY_ADDRESS, isMemoryValue) },
    ];
    for (const { key, title, pids, floor, ways } of cases) {
      printWays(title, await measureWays(READS, pids, await ways()), floors, floor, results, key);
    }

    const providers = await Promise.all(WAYS.map((way) => system.createProvider(withOption('ipc://', way.option))));
    for (const provider of providers) {
      await provider.start();
      await waitForConnection(provider);
    }
    const registering = providers.map((provider, i) => registrations(provider, `spin${WAYS[i].key}`));
    for (const way of registering) await way.warmUp(REGISTRATIONS.warmUp);
    printWays('provider.registerNode of new exact addresses, one after the other',
      await measureWays(REGISTRATIONS, brokerOnly, registering), floors, PINGPONG, results, 'register');
  } finally {
    for (const cleanup of cleanups.reverse()) await cleanup();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
