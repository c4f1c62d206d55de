'use strict';
// client.read and client.bulkRead from JavaScript to the native provider
// (orvane-bench-provider) through orvane-broker, against C++ readSync of the
// same nodes through the same broker (orvane-read-client, in blocks
// alternating with ours); and the module's conversion of an 8 MB value
// against a plain copy of 8 MB.

const { startNativeProvider } = require('./lib/processes');
const { nativeReadBlock } = require('./lib/native_client');
const { startRig } = require('./lib/rig');
const {
  options, printHeading, printLatency, printFigure, recordResult, readResult, ratioNote,
} = require('./lib/report');
const { BACK_TO_BACK, AFTER_IDLE, measureAlternating, measureRoundTrips, nowUs } = require('./lib/timing');
const { VALUE_ADDRESS, SMALL_VALUE, BULK_PREFIX, BIG_ADDRESS, BIG_ELEMENTS } = require('./lib/addresses');

const BULK_NODES = 1000;
const BIG_PLAN = { warmUp: 3, samples: 48, idleMs: 0 };
const BULK_PLAN = { warmUp: 3, samples: 32, idleMs: 0 };

async function readLatency({ client, ipcPath }, bin, results) {
  const roundTrip = async () => {
    const { value, type } = await client.read(VALUE_ADDRESS);
    return type === 'double' && value === SMALL_VALUE;
  };
  const native = (plan) => (count) =>
    nativeReadBlock(bin, ipcPath, { node: 'small', samples: count, warmUp: plan.warmUp, idleMs: plan.idleMs });
  printHeading('client.read: -> orvane-broker -> native provider -> back, against C++ readSync of the same node');
  const busy = await measureAlternating(BACK_TO_BACK, 'client.read', roundTrip, native({ ...BACK_TO_BACK, warmUp: 500 }));
  printLatency('C++ readSync, back-to-back', busy.other);
  printLatency('client.read, back-to-back', busy.ours,
    ratioNote(busy.ours.medianUs, busy.other.medianUs, 1.3, 'of C++ readSync'));
  const idle = await measureAlternating(AFTER_IDLE, 'client.read', roundTrip, native(AFTER_IDLE));
  printLatency('C++ readSync, after 10 ms idle', idle.other);
  printLatency('client.read, after 10 ms idle', idle.ours,
    ratioNote(idle.ours.medianUs, idle.other.medianUs, 1.3, 'of C++ readSync'));
  printFigure('client.read, back-to-back, one caller', busy.ours.perSecond, 'requests/s');
  recordResult(results, 'js.read.busy.median_us', busy.ours.medianUs);
  recordResult(results, 'js.read.busy.per_s', busy.ours.perSecond);
  recordResult(results, 'js.read.idle.median_us', idle.ours.medianUs);
  return busy.ours;
}

async function bulkRead({ client, ipcPath }, bin, results) {
  const addresses = Array.from({ length: BULK_NODES }, (_, i) => `${BULK_PREFIX}${i}`);
  const batch = async () => {
    const entries = await client.bulkRead(addresses);
    return entries.length === BULK_NODES &&
      entries.every((entry, i) => entry.result.isGood && entry.value === i && entry.address === addresses[i]);
  };
  const batches = await measureAlternating(BULK_PLAN, 'bulkRead', batch,
    (count) => nativeReadBlock(bin, ipcPath, { node: 'bulk', samples: count, warmUp: 2 }));
  const rate = (summary) => BULK_NODES / (summary.medianUs / 1e6);
  recordResult(results, 'js.bulk1000.nodes_per_s', rate(batches.ours));
  printHeading('client.bulkRead of 1000 nodes of one subtree registration (native provider)');
  printLatency('C++ bulkReadSync, 1000 nodes per batch', batches.other);
  printLatency('client.bulkRead, 1000 nodes per batch', batches.ours,
    ratioNote(batches.ours.medianUs, batches.other.medianUs, 0, 'of C++ bulkReadSync'));
  printFigure('C++ bulkReadSync throughput (median batch)', rate(batches.other), 'nodes/s');
  printFigure('client.bulkRead throughput (median batch)', rate(batches.ours), 'nodes/s');
}

// No forced garbage collection: each read leaves an 8 MB array behind, and
// collecting it is part of what reading such values costs in a program.
async function bigRead({ client, ipcPath }, bin, results, small) {
  const read = async () => {
    const { value, type } = await client.read(BIG_ADDRESS);
    return type === 'ardouble' && value instanceof Float64Array && value.length === BIG_ELEMENTS &&
      value[BIG_ELEMENTS - 1] === (BIG_ELEMENTS - 1) * 0.5 && value[1] === 0.5;
  };
  const big = await measureAlternating(BIG_PLAN, 'read of the big value', read,
    (count) => nativeReadBlock(bin, ipcPath, { node: 'big', samples: count, warmUp: 2 }));

  const source = new Float64Array(BIG_ELEMENTS).map((_, i) => i * 0.5);
  const sourceBytes = Buffer.from(source.buffer);
  const warm = Buffer.alloc(sourceBytes.length);
  const bufferCopy = await measureRoundTrips(BIG_PLAN, 'Buffer.copy', async () => sourceBytes.copy(warm) === sourceBytes.length);
  const freshCopy = await measureRoundTrips(BIG_PLAN, 'new Float64Array(source)',
    async () => new Float64Array(source)[BIG_ELEMENTS - 1] === source[BIG_ELEMENTS - 1]);

  printHeading('client.read of an "ardouble" of 1,000,000 elements (8 MB) against a plain 8 MB copy');
  printLatency('C++ readSync, 8 MB ardouble', big.other);
  printLatency('client.read, 8 MB ardouble', big.ours, ratioNote(big.ours.medianUs, big.other.medianUs, 0, 'of C++ readSync'));
  printLatency('Buffer.copy of 8 MB into a warm Buffer', bufferCopy);
  printLatency('new Float64Array(8 MB source): alloc + copy', freshCopy);
  // The module's own share: what the JavaScript read costs beyond the C++
  // readSync of the same node (same transport, same middleware copy). It
  // also holds whatever this process's allocator does differently: a fresh
  // 8 MB mapping costs milliseconds of first-touch page faults here.
  const moduleUs = big.ours.medianUs - big.other.medianUs;
  recordResult(results, 'js.big.module_us', moduleUs);
  printFigure('module share = JS read - C++ readSync', moduleUs, 'us',
    ratioNote(moduleUs, readResult(results, 'memcpy.warm.median_us'), 2, 'of C++ memcpy, warm buffer'));
  printFigure('  the same against fresh-page memcpy', moduleUs, 'us',
    ratioNote(moduleUs, readResult(results, 'memcpy.fresh.median_us'), 0, 'of C++ memcpy into fresh pages'));
  printFigure('  the same against JS alloc + copy', moduleUs, 'us',
    ratioNote(moduleUs, freshCopy.medianUs, 0, 'of new Float64Array(source)'));
  // Second view, without the C++ figure: big read minus small read is the
  // transport of 8 MB plus the conversion.
  printFigure('JS big read - JS small read', big.ours.medianUs - small.medianUs, 'us', 'transport of 8 MB + conversion');
}

async function main() {
  const { results, bin, root } = options();
  const rig = await startRig('read', bin, root, (ipcPath) => startNativeProvider(bin, ipcPath));
  try {
    const small = await readLatency(rig, bin, results);
    await bulkRead(rig, bin, results);
    await bigRead(rig, bin, results, small);
  } finally {
    await rig.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
