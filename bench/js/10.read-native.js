'use strict';
// client.read and client.bulkRead from JavaScript to the native provider
// (orvane-bench-provider) and to the broker's memory provider, through
// orvane-broker, against C++ readSync and bulkReadSync of the same nodes
// through the same broker (orvane-read-client, one process for the whole
// run, in blocks alternating with ours); and the module's conversion of an
// 8 MB value against plain copies of 8 MB made in this process, in turns.

const { startNativeProvider } = require('./lib/processes');
const { NativeReadClient } = require('./lib/native_client');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { reportFloors, printFloorRatio, RELAY } = require('./lib/floors');
const { BACK_TO_BACK, AFTER_IDLE, inProcess, measureAlternating, measureBlocks, warmUp } = require('./lib/timing');
const {
  VALUE_ADDRESS, SMALL_VALUE, BULK_PREFIX, BIG_ADDRESS, BIG_ELEMENTS, MEMORY_BULK_PREFIX,
} = require('./lib/addresses');

const BULK_NODES = 1000;
const BIG_PLAN = { warmUp: 3, samples: 48, idleMs: 0 };
const BULK_PLAN = { warmUp: 20, samples: 480, idleMs: 0 };

async function readLatency({ client }, native, results, floors) {
  const roundTrip = async () => {
    const { value, type } = await client.read(VALUE_ADDRESS);
    return type === 'double' && value === SMALL_VALUE;
  };
  const cpp = (plan) => (count) =>
    native.block({ node: 'small', samples: count, warmUp: plan.warmUp, idleMs: plan.idleMs });
  printHeading('client.read: -> orvane-broker -> native provider -> back, against C++ readSync of the same node');
  const busy = await measureAlternating(BACK_TO_BACK, 'client.read', roundTrip, cpp(BACK_TO_BACK));
  printLatency('C++ readSync, back-to-back', busy.other);
  printLatency('client.read, back-to-back', busy.ours,
    ratioNote(busy.ours.medianUs, busy.other.medianUs, 1.3, 'of C++ readSync'));
  const idle = await measureAlternating(AFTER_IDLE, 'client.read', roundTrip, cpp(AFTER_IDLE));
  printLatency('C++ readSync, after 10 ms idle', idle.other);
  printLatency('client.read, after 10 ms idle', idle.ours,
    ratioNote(idle.ours.medianUs, idle.other.medianUs, 1.3, 'of C++ readSync'));
  printFigure('client.read, back-to-back, one caller', busy.ours.perSecond, 'requests/s');
  printFloorRatio(floors, 'client.read, back-to-back, p50', busy.ours.medianUs, RELAY);
  printFloorRatio(floors, 'C++ readSync, back-to-back, p50', busy.other.medianUs, RELAY);
  recordResult(results, 'js.read.busy.median_us', busy.ours.medianUs);
  recordResult(results, 'js.read.busy.per_s', busy.ours.perSecond);
  recordResult(results, 'js.read.idle.median_us', idle.ours.medianUs);
  return busy.ours;
}

// `prefix` names 1000 nodes whose values are "int32" 0 .. 999; `node` is
// orvane-read-client's name for the same list.
// What a bulk result costs V8 to build, with no native call: 1000 entries
// of the shape client.bulkRead resolves with, each frozen with a frozen
// result object of its own and a new Date.
function frozenEntries(addresses) {
  const entries = new Array(addresses.length);
  for (let i = 0; i < addresses.length; i += 1) {
    const result = Object.freeze({ value: 0, text: 'OV_OK', isGood: true, isBad: false });
    entries[i] = Object.freeze({ value: i, type: 'int32', address: addresses[i], timestamp: new Date(1700000000000 + i), result });
  }
  return Object.freeze(entries);
}

async function bulkRead({ client }, native, results, { prefix, node, title, key, target, floor = false }) {
  const addresses = Array.from({ length: BULK_NODES }, (_, i) => `${prefix}${i}`);
  // A plain loop, as the C++ side checks its entries: V8 runs every() and
  // its kin on a frozen array through a slow generic path, about 80 us for
  // these 1000 entries against 17 us for the loop, which would be counted
  // as the call's.
  const batch = async () => {
    const entries = await client.bulkRead(addresses);
    if (entries.length !== BULK_NODES) return false;
    for (let i = 0; i < BULK_NODES; i += 1) {
      const entry = entries[i];
      if (!entry.result.isGood || entry.value !== i || entry.address !== addresses[i]) return false;
    }
    return true;
  };
  const cppBlock = (count) => native.block({ node, samples: count, warmUp: BULK_PLAN.warmUp });
  await warmUp(BULK_PLAN.warmUp, 'bulkRead', batch);
  // The third block is no read at all: script alone building the same 1000
  // fresh frozen entries with their Dates and result objects, V8's share
  // that no native code can take away.
  const blocks = [inProcess('bulkRead', batch, 0), cppBlock];
  if (floor) blocks.push(inProcess('frozen entries', () => frozenEntries(addresses).length === BULK_NODES, 0));
  const [ours, other, v8] = await measureBlocks(BULK_PLAN.samples, blocks);
  const batches = { ours, other };
  const rate = (summary) => BULK_NODES / (summary.medianUs / 1e6);
  recordResult(results, `js.${key}.nodes_per_s`, rate(batches.ours));
  printHeading(`client.bulkRead of 1000 nodes, ${title}`);
  printLatency('C++ bulkReadSync, 1000 nodes per batch', batches.other);
  printLatency('client.bulkRead, 1000 nodes per batch', batches.ours,
    ratioNote(batches.ours.medianUs, batches.other.medianUs, target, 'of C++ bulkReadSync'));
  if (v8) {
    printLatency('script alone building the 1000 frozen entries', v8);
    printFigure('best reachable ratio: (C++ bulkReadSync + that) / C++ bulkReadSync',
      (batches.other.medianUs + v8.medianUs) / batches.other.medianUs, 'x', '', 2);
  }
  printFigure('C++ bulkReadSync throughput (median batch)', rate(batches.other), 'nodes/s');
  printFigure('client.bulkRead throughput (median batch)', rate(batches.ours), 'nodes/s');
}

async function createMemoryNodes(client) {
  const addresses = Array.from({ length: BULK_NODES }, (_, i) => `${MEMORY_BULK_PREFIX}${i}`);
  const created = await client.bulkCreate(addresses, addresses.map((_, i) => i), addresses.map(() => 'int32'));
  if (!created.every((entry) => entry.result.isGood)) throw new Error('the memory nodes were not created');
}

// No forced garbage collection: each read leaves an 8 MB array behind, and
// collecting it is part of what reading such values costs in a program.
async function bigRead({ client }, native, results, small) {
  const read = async () => {
    const { value, type } = await client.read(BIG_ADDRESS);
    return type === 'ardouble' && value instanceof Float64Array && value.length === BIG_ELEMENTS &&
      value[BIG_ELEMENTS - 1] === (BIG_ELEMENTS - 1) * 0.5 && value[1] === 0.5;
  };
  const source = new Float64Array(BIG_ELEMENTS).map((_, i) => i * 0.5);
  const sourceBytes = Buffer.from(source.buffer);
  const warm = Buffer.alloc(sourceBytes.length);
  const bufferCopy = async () => sourceBytes.copy(warm) === sourceBytes.length;
  const freshCopy = async () => new Float64Array(source)[BIG_ELEMENTS - 1] === source[BIG_ELEMENTS - 1];
  await warmUp(BIG_PLAN.warmUp, 'read of the big value', read);
  await warmUp(BIG_PLAN.warmUp, 'Buffer.copy', bufferCopy);
  await warmUp(BIG_PLAN.warmUp, 'new Float64Array(source)', freshCopy);
  const [big, cpp, copied, fresh] = await measureBlocks(BIG_PLAN.samples, [
    inProcess('read of the big value', read),
    (count) => native.block({ node: 'big', samples: count, warmUp: BIG_PLAN.warmUp }),
    inProcess('Buffer.copy', bufferCopy),
    inProcess('new Float64Array(source)', freshCopy),
  ]);

  printHeading('client.read of an "ardouble" of 1,000,000 elements (8 MB) against a plain 8 MB copy');
  printLatency('C++ readSync, 8 MB ardouble', cpp);
  printLatency('client.read, 8 MB ardouble', big, ratioNote(big.medianUs, cpp.medianUs, 0, 'of C++ readSync'));
  printLatency('Buffer.copy of 8 MB into a warm Buffer', copied);
  printLatency('new Float64Array(8 MB source): alloc + copy', fresh);
  // The module's own share: what the JavaScript read costs beyond the C++
  // readSync of the same node (same transport, same middleware copy). It
  // also holds whatever this process's allocator does differently: a fresh
  // 8 MB mapping costs milliseconds of first-touch page faults here.
  const moduleUs = big.medianUs - cpp.medianUs;
  recordResult(results, 'js.big.module_us', moduleUs);
  printFigure('module share = JS read - C++ readSync', moduleUs, 'us',
    ratioNote(moduleUs, copied.medianUs, 2, 'of an 8 MB copy into a warm buffer'));
  printFigure('  the same against JS alloc + copy', moduleUs, 'us',
    ratioNote(moduleUs, fresh.medianUs, 0, 'of new Float64Array(source)'));
  // Second view, without the C++ figure: big read minus small read is the
  // transport of 8 MB plus the conversion.
  printFigure('JS big read - JS small read', big.medianUs - small.medianUs, 'us', 'transport of 8 MB + conversion');
}

async function main() {
  const { results, bin, root } = options();
  const floors = reportFloors(bin);
  const rig = await startRig('read', bin, root, (ipcPath) => startNativeProvider(bin, ipcPath));
  let native;
  try {
    native = await NativeReadClient.start(bin, rig.ipcPath);
    const small = await readLatency(rig, native, results, floors);
    await bulkRead(rig, native, results,
      { prefix: BULK_PREFIX, node: 'bulk', title: 'one subtree registration (native provider)', key: 'bulk1000' });
    await createMemoryNodes(rig.client);
    await bulkRead(rig, native, results, {
      prefix: MEMORY_BULK_PREFIX, node: 'membulk', title: 'the broker\'s memory provider', key: 'membulk1000',
      target: 1.3, floor: true,
    });
    await bigRead(rig, native, results, small);
  } finally {
    if (native) await native.stop();
    await rig.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
