'use strict';
// Our system side by side with the alternatives a Node.js program would
// pick for the same job: node-opcua (client and server) and MQTT (mqtt
// client, aedes broker). Each system runs its server side and its client
// side in processes of its own on loopback; one long-lived client agent per
// system takes the calls of every scenario in alternating rounds (the order
// of the systems rotates from round to round), so that the machine's load
// weighs on all of them alike. Prints medians, p99, the spread of the
// round medians and the ratios ours / peer (below 1: ours takes less time;
// for rates, above 1: ours does more). Scenarios: single calls, bulk
// calls, read rates, notifications (rate and latency from the source's
// change to the subscriber's callback), reads over TLS and new connections,
// resident size, start-up. Beside them: the machine's floors measured in
// every round (lib/floors.js) and, for each of our paths, its p50, its
// wake-ups and its CPU time per request against the floor of its shape.
//   node suite.js [--rounds N] [--bin DIR] [--results FILE] [--markdown FILE]
// Exit status 3 when a target was missed (after everything was printed).

const { options, recordResult } = require('../js/lib/report');
const { servers, Agent, residentBytes, tempDir, cpus } = require('./lib/systems');
const { BULK_NODES, MANY_NODES } = require('./lib/nodes');
const { NAMES, missed, median, spread, ratioText, us, pct, rotated, summarize } = require('./lib/figures');
const md = require('./lib/markdown');
const { Notifications } = require('./scenarios/notifications');
const { Tls } = require('./scenarios/tls');
const { AsyncRate } = require('./scenarios/async-rate');
const { Floors } = require('../js/lib/floors');
const { timedBlock, warmUp } = require('./lib/blocks');
const { printPaths } = require('./lib/paths');

const SYSTEMS = ['orvane', 'opcua', 'mqtt'];
// Our in-process path: an agent that runs the broker itself, with the
// JavaScript provider in a worker thread (the README's provider example).
const INPROC = 'inproc';
const PEERS = ['opcua', 'mqtt'];

// Per scenario: the agent's method for each system that has one, the calls
// per round, and targets as the largest ratio ours / peer allowed; `ours`:
// which of our agents (the orvane system's unless INPROC).
const LATENCIES = [
  { key: 'read', label: 'read, native node', methods: { orvane: 'read', opcua: 'read' }, count: 300,
    targets: { opcua: { p50: 0.25, p99: 0.05 } } },
  { key: 'read_js', label: 'read, JavaScript provider', methods: { orvane: 'readJs', opcua: 'readJs', mqtt: 'readJs' },
    count: 300, targets: { opcua: { p50: 0.5 } } },
  { key: 'read_js_inproc', label: 'read, JavaScript provider, in process', ours: INPROC,
    methods: { [INPROC]: 'readJs', opcua: 'readJs', mqtt: 'readJs' }, count: 300, targets: { opcua: { p50: 0.5 } } },
  { key: 'write', label: 'write, native node', methods: { orvane: 'write', opcua: 'write' }, count: 300 },
  { key: 'write_js', label: 'write, JavaScript provider',
    methods: { orvane: 'writeJs', opcua: 'writeJs', mqtt: 'writeJs' }, count: 300 },
  { key: 'bulk', label: `${BULK_NODES} nodes in one call, native`, methods: { orvane: 'bulk', opcua: 'bulk' },
    count: 8, targets: { opcua: { p50: 0.15 } } },
  { key: 'bulk_js', label: `${BULK_NODES} nodes in one call, JavaScript provider`,
    methods: { orvane: 'bulkJs', opcua: 'bulkJs', mqtt: 'bulkJs' }, count: 8, targets: { opcua: { p50: 0.4 } } },
  { key: 'bulk_js_inproc', label: `${BULK_NODES} nodes in one call, JavaScript provider, in process`,
    ours: INPROC, methods: { [INPROC]: 'bulkJs', opcua: 'bulkJs', mqtt: 'bulkJs' }, count: 8 },
];
// Ours is synchronous: one caller, then 4 and 8 worker-thread clients; the
// peers are asynchronous and keep 32 requests in flight.
const RATES = [
  { key: 'rate', label: 'reads/s from one process', ms: 1000,
    methods: { orvane: ['rate1', 'rate4', 'rate8'], opcua: ['rate32'], mqtt: ['rate32'] } },
];
const RATE_LABELS = { rate1: '1 caller', rate4: '4 worker threads', rate8: '8 worker threads', rate32: '32 in flight' };

// Whether node-opcua's "SignAndEncrypt" session could be opened (else its
// rows are left out and the reason printed).
let secureOpcua = true;

async function startAll(bin) {
  const running = {};
  try {
    for (const system of SYSTEMS) {
      const server = await servers[system]({
        bin, nodes: BULK_NODES, jsNodes: BULK_NODES, tcp: true, source: true, secure: true,
      });
      running[system] = { server };
      running[system].agent = await Agent.start(system, server.config).then(({ agent }) => agent, (error) => {
        if (system !== 'opcua') throw error;
        secureOpcua = false;
        process.stdout.write(`node-opcua with SignAndEncrypt did not start, left out: ${error.message.split('\n')[0]}\n`);
        return Agent.start(system, { ...server.config, secure: false }).then(({ agent }) => agent);
      });
      running[system].pids = [running[system].agent.pid, ...server.pids];
    }
    const { agent } = await Agent.start(INPROC, {}, 'orvane-inprocess-client');
    running[INPROC] = { agent, pids: [agent.pid] };
  } catch (error) {
    await stopAll(running);
    throw error;
  }
  return running;
}

async function stopAll(running) {
  for (const { agent, server } of Object.values(running)) {
    if (agent) await agent.close();
    if (server) await server.stop();
  }
}

async function measureRounds(running, rounds, floors) {
  const latency = {};
  const rates = {};
  const notifications = new Notifications();
  const tls = new Tls(secureOpcua);
  const asyncRate = new AsyncRate();
  await notifications.warmUp(running);
  await tls.warmUp(running);
  await asyncRate.warmUp(running);
  for (const scenario of LATENCIES) {
    latency[scenario.key] = {};
    for (const system of Object.keys(scenario.methods)) {
      const blocks = await warmUp(running[system], scenario.methods[system], scenario.count);
      latency[scenario.key][system] = { samples: [], roundMedians: [], wakeUps: [], cpuUs: [], warmUpBlocks: blocks };
    }
  }
  for (let round = 0; round < rounds; round += 1) {
    floors.measure();
    for (const scenario of LATENCIES) {
      for (const system of rotated(Object.keys(scenario.methods), round)) {
        const { samples, wakeUpsPerCall, cpuUsPerCall } =
          await timedBlock(running[system], scenario.methods[system], scenario.count);
        const figure = latency[scenario.key][system];
        figure.samples.push(...samples);
        figure.roundMedians.push(median(samples));
        figure.wakeUps.push(wakeUpsPerCall);
        figure.cpuUs.push(cpuUsPerCall);
      }
    }
    for (const scenario of RATES) {
      for (const system of rotated(Object.keys(scenario.methods), round)) {
        for (const method of scenario.methods[system]) {
          const key = `${system}.${method}`;
          rates[key] = rates[key] || [];
          rates[key].push(await running[system].agent.rate(method, scenario.ms));
        }
      }
    }
    await notifications.measure(running, round);
    await tls.measure(running, round);
    await asyncRate.measure(running, round);
    process.stderr.write(`round ${round + 1} of ${rounds} done\n`);
  }
  return { latency, rates, notifications, tls, asyncRate };
}

function printLatencies(latency, results) {
  process.stdout.write('\nLatency of one call (median and p99 over all rounds; spread: half the range of the round medians)\n');
  process.stdout.write('  (wakes, cpu: wake-ups and CPU time per call of every process on the path, the median of the rounds)\n');
  process.stdout.write(`  ${'scenario'.padEnd(42)} ${'system'.padEnd(11)} ${'p50'.padStart(10)} ${'p99'.padStart(10)} ${'spread'.padStart(7)} ${'wakes'.padStart(6)} ${'cpu'.padStart(9)}  ours / peer p50; p99\n`);
  md.table(['scenario', 'ours p50 / p99', 'node-opcua p50 / p99', 'ours ÷ node-opcua p50; p99', 'MQTT p50 / p99',
    'ours ÷ MQTT p50; p99']);
  for (const scenario of LATENCIES) {
    const figures = latency[scenario.key];
    const oursKey = scenario.ours || 'orvane';
    const ours = summarize(figures[oursKey].samples);
    const cells = [scenario.label];
    for (const system of SYSTEMS) {
      const figure = figures[system === 'orvane' ? oursKey : system];
      const summary = figure && summarize(figure.samples);
      const target = ((scenario.targets || {})[system]) || {};
      cells.push(summary ? `${md.time(summary.medianUs)} / ${md.time(summary.p99Us)}` : '–');
      if (system !== 'orvane') {
        cells.push(summary ? `${md.ratio(ours.medianUs, summary.medianUs, target.p50)}; ` +
          `${md.ratio(ours.p99Us, summary.p99Us, target.p99)}` : '–');
      }
    }
    md.row(cells);
    for (const system of Object.keys(scenario.methods)) {
      const summary = summarize(figures[system].samples);
      recordResult(results, `peers.${scenario.key}.${system}.p50_us`, summary.medianUs);
      recordResult(results, `peers.${scenario.key}.${system}.p99_us`, summary.p99Us);
      let note = '';
      if (system !== oursKey) {
        const target = (scenario.targets || {})[system] || {};
        const what = `${scenario.label} vs ${NAMES[system]}`;
        note = `${ratioText(ours.medianUs, summary.medianUs, target.p50, `${what}, p50`)}; ` +
          `${ratioText(ours.p99Us, summary.p99Us, target.p99, `${what}, p99`)}`;
      }
      process.stdout.write(`  ${(system === oursKey ? scenario.label : '').padEnd(42)} ${NAMES[system].padEnd(11)} ` +
        `${us(summary.medianUs).padStart(10)} ${us(summary.p99Us).padStart(10)} ${pct(spread(figures[system].roundMedians)).padStart(7)} ` +
        `${medianOf(figures[system].wakeUps).toFixed(1).padStart(6)} ${us(medianOf(figures[system].cpuUs)).padStart(9)}  ${note}\n`);
    }
  }
}

const medianOf = (values) => (values && values.length > 0 ? median(values) : NaN);

// Whether the warm-up did its job: each system's first round against the
// median of all its rounds, with the warm-up blocks it took to be steady.
function printFirstRounds(latency) {
  process.stdout.write('\nWarm-up: blocks until two in a row were within 10 % (first round / median of the rounds)\n');
  for (const scenario of LATENCIES) {
    const cells = Object.keys(scenario.methods).map((system) => {
      const figure = latency[scenario.key][system];
      return `${NAMES[system]} ${figure.warmUpBlocks} blocks, ${(figure.roundMedians[0] / median(figure.roundMedians)).toFixed(2)}x`;
    });
    process.stdout.write(`  ${scenario.label.padEnd(42)} ${cells.join('; ')}\n`);
  }
}

function printRates(rates, results) {
  process.stdout.write('\nReads per second from one client process (median of the rounds; ours / peer above 1: ours does more)\n');
  const peerRate = (peer) => median(rates[`${peer}.rate32`]);
  md.table(['reads per second from one process', 'rate', ...PEERS.map((peer) =>
    `÷ ${NAMES[peer]} (32 in flight, ${md.rate(peerRate(peer))})`)]);
  for (const method of RATES[0].methods.orvane) {
    const perSecond = median(rates[`orvane.${method}`]);
    md.row([`ours, ${RATE_LABELS[method]}`, md.rate(perSecond), ...PEERS.map((peer) => md.ratio(perSecond, peerRate(peer)))]);
  }
  for (const scenario of RATES) {
    for (const [system, methods] of Object.entries(scenario.methods)) {
      for (const method of methods) {
        const values = rates[`${system}.${method}`];
        const perSecond = median(values);
        recordResult(results, `peers.${scenario.key}.${system}.${method}.per_s`, perSecond);
        let note = '';
        if (system === 'orvane') {
          note = PEERS.map((peer) => {
            const peerRate = median(rates[`${peer}.rate32`]);
            return `${(perSecond / peerRate).toFixed(2)}x ${NAMES[peer]}`;
          }).join(', ');
        }
        process.stdout.write(`  ${`${NAMES[system]}, ${RATE_LABELS[method]}`.padEnd(36)} ${perSecond.toFixed(0).padStart(9)} /s ` +
          `${pct(spread(values)).padStart(6)}  ${note}\n`);
      }
    }
  }
}

// Resident size of the process that holds the nodes, MANY_NODES of them:
// orvane-broker with them in its memory provider, the node-opcua server
// with as many variables, the aedes broker with as many retained messages.
async function measureResident(bin, rounds, results) {
  const bytes = Object.fromEntries(SYSTEMS.map((system) => [system, []]));
  for (let round = 0; round < rounds; round += 1) {
    for (const system of rotated(SYSTEMS, round)) {
      const server = await servers[system]({ bin, nodes: MANY_NODES, retained: true });
      try {
        await new Promise((resolve) => setTimeout(resolve, 300));
        bytes[system].push(residentBytes(server.serverPid));
      } finally {
        await server.stop();
      }
    }
  }
  process.stdout.write(`\nResident size of the process holding ${MANY_NODES} nodes (median of ${rounds} starts)\n`);
  const ours = median(bytes.orvane);
  for (const system of SYSTEMS) {
    const size = median(bytes[system]);
    recordResult(results, `peers.rss.${system}.bytes`, size);
    const note = system === 'orvane' ? '' : `ours / peer ${(ours / size).toFixed(2)}x`;
    process.stdout.write(`  ${NAMES[system].padEnd(36)} ${(size / 1048576).toFixed(1).padStart(9)} MiB  ${note}\n`);
  }
  return Object.fromEntries(SYSTEMS.map((system) => [system, median(bytes[system])]));
}

// From the spawning of the server side to the first good read of a client
// process started once the server side is ready (the client's own start
// included, alike for all). One start of each first, untimed: it leaves
// node-opcua's certificates in place, as after a first installation.
async function measureStartUp(bin, rounds, results) {
  const times = Object.fromEntries(SYSTEMS.map((system) => [system, []]));
  const pki = tempDir('startup');
  for (let round = -1; round < rounds; round += 1) {
    for (const system of rotated(SYSTEMS, Math.max(round, 0))) {
      const start = process.hrtime.bigint();
      const server = await servers[system]({ bin, nodes: BULK_NODES, pkiDir: pki.dir });
      let agent;
      try {
        const started = await Agent.start(system, { ...server.config, firstRead: true });
        agent = started.agent;
        if (round >= 0) times[system].push(Number(started.firstRead - start) / 1e6);
      } finally {
        if (agent) await agent.close();
        await server.stop();
      }
    }
  }
  pki.remove();
  process.stdout.write(`\nStart-up: server side spawned to the first good read of a new client process (median of ${rounds})\n`);
  const ours = median(times.orvane);
  for (const system of SYSTEMS) {
    const ms = median(times[system]);
    recordResult(results, `peers.startup.${system}.ms`, ms);
    const note = system === 'orvane' ? '' : `ours / peer ${(ours / ms).toFixed(2)}x`;
    process.stdout.write(`  ${NAMES[system].padEnd(36)} ${ms.toFixed(0).padStart(9)} ms   ${note}\n`);
  }
  return Object.fromEntries(SYSTEMS.map((system) => [system, median(times[system])]));
}

function tableOfStarts(resident, startUp) {
  md.table(['', 'ours', 'node-opcua', 'MQTT (aedes)']);
  const cells = (figures, format) => SYSTEMS.map((system) =>
    (system === 'orvane' ? format(figures[system]) : `${format(figures[system])} (${md.ratio(figures.orvane, figures[system])})`));
  md.row([`resident size of the process holding ${MANY_NODES.toLocaleString('en-US')} nodes`,
    ...cells(resident, (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`)]);
  md.row(['start-up to the first good read', ...cells(startUp, (ms) => `${Math.round(ms).toLocaleString('en-US')} ms`)]);
}

async function main() {
  const argv = process.argv.slice(2);
  const { results, bin } = options(argv);
  const at = argv.indexOf('--rounds');
  const rounds = at >= 0 ? Number(argv[at + 1]) : 5;
  process.stdout.write(`Side by side, ${rounds} alternating rounds; ${cpus} CPUs, node ${process.version}\n`);
  process.stdout.write('Our calls are synchronous: each blocks its thread until the answer is there, so more than\n' +
    'one request at a time takes more threads. MQTT has no read: it is modelled as a request on one\n' +
    'topic answered on another (QoS 0), as its users do; it has no node held by the server itself.\n' +
    '"In process": our JavaScript provider in a worker thread of the process that runs the broker, read by a\n' +
    'client on its main thread (the README\'s provider example), against the peers\' two or more processes.\n');
  const floors = new Floors(bin);
  const running = await startAll(bin);
  let measured;
  try {
    measured = await measureRounds(running, rounds, floors);
  } finally {
    await stopAll(running);
  }
  floors.measure();
  floors.print(`Floors of this run, measured in each round and at the end (${floors.runs.length} runs): ` +
    '100-byte round trips over Unix sockets, no Orvane code');
  md.table(['floor of this run (100-byte round trip, no Orvane code)', 'p50 / p99', 'wake-ups; CPU per round trip']);
  for (const floor of floors.rows()) {
    md.row([floor.label, `${md.time(floor.p50Us)} / ${md.time(floor.p99Us)}`,
      `${floor.wakeUps.toFixed(2)}; ${md.time(floor.cpuUs)}`]);
    recordResult(results, `peers.floor.${floor.key}.p50_us`, floor.p50Us);
  }
  printFirstRounds(measured.latency);
  printLatencies(measured.latency, results);
  printRates(measured.rates, results);
  measured.notifications.print(results);
  measured.tls.print(results);
  measured.asyncRate.print(results);
  printPaths(floors, measured.latency, measured.tls, results);
  const resident = await measureResident(bin, 3, results);
  const startUp = await measureStartUp(bin, 3, results);
  tableOfStarts(resident, startUp);
  const markdownAt = argv.indexOf('--markdown');
  if (markdownAt >= 0) require('node:fs').writeFileSync(argv[markdownAt + 1], md.text());
  if (missed.length > 0) {
    process.stdout.write(`\nTargets missed:\n${missed.map((m) => `  ${m}\n`).join('')}`);
    process.exitCode = 3;
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
