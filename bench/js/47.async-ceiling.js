'use strict';
// The broker's ceiling for non-blocking clients: N client processes, each
// keeping 64 reads of a memory node in flight, against orvane-broker with
// one event loop (--threads 1, the baseline) and with its default loops,
// in blocks taken in turns. Reads per second of all clients together, the
// median and worst p99 of one client's round trips, and the cores the
// broker kept busy (a single loop at 1.00 is the broker's limit; below it,
// the clients' CPU is).
//
//   node bench/js/47.async-ceiling.js [--results FILE] [--bin DIR]

const fs = require('node:fs');
const path = require('node:path');
const { startProcess, makeIpcDir } = require('./lib/processes');
const { startForked } = require('./lib/forked');
const { options, printHeading, printFigure, recordResult } = require('./lib/report');

const IN_FLIGHT = 64;
const CLIENTS = [4, 16];
const BLOCK_MS = 2000;
const ROUNDS = 3;
const TARGET = 3;

const BROKERS = [
  { name: 'one event loop (--threads 1)', args: ['--threads', '1'] },
  { name: 'default event loops', args: [] },
];

async function withBroker(bin, broker, run) {
  const ipc = makeIpcDir('ceiling');
  const process_ = await startProcess(path.join(bin, 'orvane-broker'),
    ['--ipc', ipc.dir, '--memory', 'memory/**', ...broker.args], /^orvane-broker listening/);
  try {
    return await run(ipc.dir, process_.child.pid);
  } finally {
    await process_.stop();
    ipc.remove();
  }
}

async function createNode(root, ipcPath) {
  const { OrvaneSystem } = require(root);
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  try {
    const client = await system.createClient('ipc://');
    await client.create('memory/ceiling', 1.5, 'double');
  } finally {
    await system.stop();
  }
}

// CPU seconds a process has used, all its threads.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime, stime in clock ticks
}

// One block: `count` client processes read together for BLOCK_MS.
async function block(ipcPath, brokerPid, count) {
  const readers = await Promise.all(Array.from({ length: count },
    () => startForked('async-reader.js', [ipcPath, String(IN_FLIGHT)])));
  try {
    const answers = readers.map(({ child }) => new Promise((resolve) => child.once('message', resolve)));
    const cpuBefore = cpuSeconds(brokerPid);
    for (const { child } of readers) child.send({ go: BLOCK_MS });
    const results = await Promise.all(answers);
    const brokerCores = (cpuSeconds(brokerPid) - cpuBefore) / (BLOCK_MS / 1000);
    const reads = results.reduce((sum, r) => sum + r.reads, 0);
    const medians = results.map((r) => r.medianUs).sort((a, b) => a - b);
    return {
      perSecond: reads / (BLOCK_MS / 1000),
      medianUs: medians[Math.floor(medians.length / 2)],
      p99Us: Math.max(...results.map((r) => r.p99Us)),
      brokerCores,
    };
  } finally {
    await Promise.all(readers.map((reader) => reader.stop()));
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const { results, bin, root } = options();
  const rows = new Map();
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const broker of BROKERS) {
      await withBroker(bin, broker, async (ipcPath, brokerPid) => {
        await createNode(root, ipcPath);
        for (const count of CLIENTS) {
          const key = `${broker.name}/${count}`;
          if (!rows.has(key)) rows.set(key, []);
          rows.get(key).push(await block(ipcPath, brokerPid, count));
        }
      });
    }
  }
  let missed = false;
  for (const count of CLIENTS) {
    printHeading(`${count} client processes, ${IN_FLIGHT} non-blocking reads in flight each (median of ${ROUNDS} blocks)`);
    const [baseline, contender] = BROKERS.map((broker) => {
      const blocks = rows.get(`${broker.name}/${count}`);
      return {
        perSecond: median(blocks.map((b) => b.perSecond)),
        medianUs: median(blocks.map((b) => b.medianUs)),
        p99Us: median(blocks.map((b) => b.p99Us)),
        brokerCores: median(blocks.map((b) => b.brokerCores)),
      };
    });
    const ratio = contender.perSecond / baseline.perSecond;
    const targetText = count === 16 ? ` (target >= ${TARGET.toFixed(2)}x: ${ratio >= TARGET ? 'met' : 'MISSED'})` : '';
    if (count === 16 && ratio < TARGET) missed = true;
    for (const [broker, figures] of [[BROKERS[0], baseline], [BROKERS[1], contender]]) {
      printFigure(`${broker.name}, reads/s`, figures.perSecond, 'reads/s',
        broker === BROKERS[1] ? `${ratio.toFixed(2)}x the baseline${targetText}` : '', 0);
      printFigure(`${broker.name}, round trip p50 / p99`, figures.medianUs, 'us', `p99 ${figures.p99Us.toFixed(0)} us`);
      printFigure(`${broker.name}, broker's CPU`, figures.brokerCores, 'cores', '', 2);
    }
    recordResult(results, `js.async_ceiling.${count}.ratio`, ratio);
  }
  if (missed) process.exitCode = 3;
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
