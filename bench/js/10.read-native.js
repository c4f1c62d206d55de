'use strict';
// client.read and client.bulkRead from JavaScript to the native provider
// (orvane-bench-provider) through orvane-broker, against the C++ figures of
// the same run; and the cost of the module's conversion of an 8 MB value
// against a plain copy of 8 MB.

const { startNativeProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const {
  options, printHeading, printLatency, printFigure, recordResult, readResult, ratioNote, summarize, median,
} = require('./lib/report');
const { BACK_TO_BACK, AFTER_IDLE, measureRoundTrips, nowUs } = require('./lib/timing');
const { VALUE_ADDRESS, SMALL_VALUE, BULK_PREFIX, BIG_ADDRESS, BIG_ELEMENTS } = require('./lib/addresses');

const BULK_NODES = 1000;
const BULK_BATCHES = 25;
const BIG_READS = 50;

async function readLatency(client, results) {
  const roundTrip = async () => {
    const { value, type } = await client.read(VALUE_ADDRESS);
    return type === 'double' && value === SMALL_VALUE;
  };
  printHeading('client.read from JavaScript: -> orvane-broker -> native provider -> back, 3 processes');
  const busy = await measureRoundTrips(BACK_TO_BACK, 'client.read', roundTrip);
  recordResult(results, 'js.read.busy.median_us', busy.medianUs);
  recordResult(results, 'js.read.busy.per_s', busy.perSecond);
  printLatency('client.read, back-to-back', busy,
    ratioNote(busy.medianUs, readResult(results, 'cpp.read.busy.median_us'), 1.3, 'of C++ readSync'));
  const idle = await measureRoundTrips(AFTER_IDLE, 'client.read', roundTrip);
  recordResult(results, 'js.read.idle.median_us', idle.medianUs);
  printFigure('client.read, back-to-back, one caller', busy.perSecond, 'requests/s');
  printLatency('client.read, after 10 ms idle', idle,
    ratioNote(idle.medianUs, readResult(results, 'cpp.read.idle.median_us'), 1.3, 'of C++ readSync'));
  return busy;
}

async function bulkRead(client, results) {
  const addresses = Array.from({ length: BULK_NODES }, (_, i) => `${BULK_PREFIX}${i}`);
  const batchUs = [];
  for (let batch = 0; batch < BULK_BATCHES + 3; batch += 1) {
    const start = nowUs();
    const entries = await client.bulkRead(addresses);
    const elapsed = nowUs() - start;
    const complete = entries.length === BULK_NODES &&
      entries.every((entry, i) => entry.result.isGood && entry.value === i && entry.address === addresses[i]);
    if (!complete) throw new Error('bulkRead lost or broke entries');
    if (batch >= 3) batchUs.push(elapsed);
  }
  const nodesPerSecond = BULK_NODES / (median(batchUs) / 1e6);
  recordResult(results, 'js.bulk1000.nodes_per_s', nodesPerSecond);
  printHeading('client.bulkRead of 1000 nodes of one subtree registration (native provider)');
  printLatency('client.bulkRead, 1000 nodes per batch', summarize(batchUs));
  printFigure('client.bulkRead throughput (median batch)', nodesPerSecond, 'nodes/s',
    ratioNote(readResult(results, 'cpp.bulk1000.nodes_per_s'), nodesPerSecond, 0, 'C++ bulkReadSync : JS'));
}

// No forced garbage collection: each read leaves an 8 MB array behind, and
// collecting it is part of what reading such values costs in a program.
async function timeBig(what, operation) {
  const samples = [];
  for (let i = 0; i < BIG_READS + 3; i += 1) {
    const start = nowUs();
    const ok = await operation();
    const elapsed = nowUs() - start;
    if (!ok) throw new Error(`${what}: wrong answer`);
    if (i >= 3) samples.push(elapsed);
  }
  return summarize(samples);
}

async function bigRead(client, results, small) {
  const big = await timeBig('read of the big value', async () => {
    const { value, type } = await client.read(BIG_ADDRESS);
    return type === 'ardouble' && value instanceof Float64Array && value.length === BIG_ELEMENTS &&
      value[BIG_ELEMENTS - 1] === (BIG_ELEMENTS - 1) * 0.5 && value[1] === 0.5;
  });
  const source = new Float64Array(BIG_ELEMENTS).map((_, i) => i * 0.5);
  const sourceBytes = Buffer.from(source.buffer);
  const warm = Buffer.alloc(sourceBytes.length);
  const bufferCopy = await timeBig('Buffer.copy', async () => sourceBytes.copy(warm) === sourceBytes.length);
  const freshCopy = await timeBig('new Float64Array(source)', async () => new Float64Array(source).length === BIG_ELEMENTS);

  const cppBig = readResult(results, 'cpp.big.median_us');
  printHeading('client.read of an "ardouble" of 1,000,000 elements (8 MB) against a plain 8 MB copy');
  printLatency('client.read, 8 MB ardouble', big,
    ratioNote(big.medianUs, cppBig, 0, 'of C++ readSync of the same node'));
  printLatency('Buffer.copy of 8 MB into a warm Buffer', bufferCopy);
  printLatency('new Float64Array(8 MB source): alloc + copy', freshCopy);
  // The module's own share: what the JavaScript read costs beyond the C++
  // readSync of the same node (same transport, same middleware copy). It
  // also holds whatever this process's allocator does differently: a fresh
  // 8 MB mapping costs milliseconds of first-touch page faults here.
  if (cppBig !== undefined) {
    const moduleUs = big.medianUs - cppBig;
    recordResult(results, 'js.big.module_us', moduleUs);
    printFigure('module share = JS read - C++ readSync', moduleUs, 'us',
      ratioNote(moduleUs, readResult(results, 'memcpy.warm.median_us'), 2, 'of C++ memcpy, warm buffer'));
    printFigure('  the same against fresh-page memcpy', moduleUs, 'us',
      ratioNote(moduleUs, readResult(results, 'memcpy.fresh.median_us'), 0, 'of C++ memcpy into fresh pages'));
    printFigure('  the same against JS alloc + copy', moduleUs, 'us',
      ratioNote(moduleUs, freshCopy.medianUs, 0, 'of new Float64Array(source)'));
  }
  // Second view, without the C++ figure: big read minus small read is the
  // transport of 8 MB plus the conversion.
  printFigure('JS big read - JS small read', big.medianUs - small.medianUs, 'us', 'transport of 8 MB + conversion');
}

async function main() {
  const { results, bin, root } = options();
  const rig = await startRig('read', bin, root, (ipcPath) => startNativeProvider(bin, ipcPath));
  try {
    const small = await readLatency(rig.client, results);
    await bulkRead(rig.client, results);
    await bigRead(rig.client, results, small);
  } finally {
    await rig.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
