'use strict';
// The non-blocking client ('vantix-orvane-native/async') against Client,
// both reading the native provider's node (orvane-bench-provider) through
// orvane-broker from this process, in blocks taken in turns: one read at a
// time (p50), reads per second from one event loop with 64 calls in flight
// against Client's sequential rate, and this process's CPU time per read
// (every thread of it: the script's, the hand-off's and the reader's).

const { startNativeProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { BACK_TO_BACK, measureInTurns, nowUs } = require('./lib/timing');
const { VALUE_ADDRESS, SMALL_VALUE } = require('./lib/addresses');

const IN_FLIGHT = 64;
const RATE_ROUNDS = 6;
const SYNC_READS_PER_ROUND = 20000;
const ASYNC_READS_PER_ROUND = 100000;

const isValue = ({ value, type }) => type === 'double' && value === SMALL_VALUE;

// Wall and CPU time of `reads` reads made by `run(reads)`.
async function timed(reads, run) {
  const cpu = process.cpuUsage();
  const start = nowUs();
  await run(reads);
  const wallUs = nowUs() - start;
  const { user, system } = process.cpuUsage(cpu);
  return { wallUs, cpuUs: user + system, reads };
}

async function sequential(client, reads) {
  for (let i = 0; i < reads; i += 1) {
    if (!isValue(await client.read(VALUE_ADDRESS))) throw new Error('Client.read: wrong answer');
  }
}

// `inFlight` chains of reads, each starting its next read when the last is answered.
async function overlapping(client, reads, inFlight) {
  let left = reads;
  const chain = async () => {
    while (left > 0) {
      left -= 1;
      if (!isValue(await client.read(VALUE_ADDRESS))) throw new Error('non-blocking read: wrong answer');
    }
  };
  await Promise.all(Array.from({ length: inFlight }, chain));
}

function total(rounds) {
  return rounds.reduce((sum, r) => ({ wallUs: sum.wallUs + r.wallUs, cpuUs: sum.cpuUs + r.cpuUs, reads: sum.reads + r.reads }),
    { wallUs: 0, cpuUs: 0, reads: 0 });
}

async function main() {
  const { results, bin, root } = options();
  const { createClient } = require(`${root}/async`);
  const rig = await startRig('async', bin, root, (ipcPath) => startNativeProvider(bin, ipcPath));
  let client;
  try {
    client = await createClient(rig.system, 'ipc://', { maxInFlight: IN_FLIGHT });
    const [syncRead, asyncRead] = await measureInTurns(BACK_TO_BACK, [
      { what: 'Client.read', roundTrip: async () => isValue(await rig.client.read(VALUE_ADDRESS)) },
      { what: 'non-blocking read', roundTrip: async () => isValue(await client.read(VALUE_ADDRESS)) },
    ]);
    printHeading('one read at a time of the same node: the non-blocking client against Client');
    printLatency('Client.read, back-to-back', syncRead);
    printLatency('non-blocking read, back-to-back', asyncRead,
      ratioNote(asyncRead.medianUs, syncRead.medianUs, 1.3, 'of Client.read'));
    recordResult(results, 'js.async.read.median_us', asyncRead.medianUs);

    await overlapping(client, 20000, IN_FLIGHT);
    const syncRounds = [];
    const asyncRounds = [];
    for (let round = 0; round < RATE_ROUNDS; round += 1) {
      syncRounds.push(await timed(SYNC_READS_PER_ROUND, (n) => sequential(rig.client, n)));
      asyncRounds.push(await timed(ASYNC_READS_PER_ROUND, (n) => overlapping(client, n, IN_FLIGHT)));
    }
    const sync = total(syncRounds);
    const overlapped = total(asyncRounds);
    const perSecond = (t) => t.reads / (t.wallUs / 1e6);
    const cpuPerRead = (t) => t.cpuUs / t.reads;
    printHeading(`reads per second from one event loop: ${IN_FLIGHT} non-blocking reads in flight against Client, one at a time`);
    printFigure('Client.read, sequential', perSecond(sync), 'reads/s', '', 0);
    printFigure(`non-blocking, ${IN_FLIGHT} in flight`, perSecond(overlapped), 'reads/s',
      `${(perSecond(overlapped) / perSecond(sync)).toFixed(2)}x Client's rate`, 0);
    // As time per read, so that "at least 4x the rate" reads as a ceiling.
    printFigure('  time per read, non-blocking / Client', (1 / perSecond(overlapped)) / (1 / perSecond(sync)), 'x',
      ratioNote(1 / perSecond(overlapped), 1 / perSecond(sync), 0.25, 'of Client\'s time per read'), 3);
    printFigure('CPU per read, Client.read (this process)', cpuPerRead(sync), 'us');
    printFigure(`CPU per read, non-blocking, ${IN_FLIGHT} in flight`, cpuPerRead(overlapped), 'us',
      ratioNote(cpuPerRead(overlapped), cpuPerRead(sync), 1, 'of Client\'s CPU per read'));
    recordResult(results, 'js.async.reads_per_s', perSecond(overlapped));
    recordResult(results, 'js.sync.reads_per_s', perSecond(sync));
    recordResult(results, 'js.async.cpu_per_read_us', cpuPerRead(overlapped));
  } finally {
    if (client) await client.close();
    await rig.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
