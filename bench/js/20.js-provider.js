'use strict';
// client.read round trips to a JavaScript provider callback in another
// process, against reads of the native provider (orvane-bench-provider) on
// the same broker, in alternating blocks; and 10,000 requests outstanding at
// once at one JavaScript provider, answered later, none lost.

const { startJsProvider, startNativeProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { reportFloors, printFloorRatio, RELAY } = require('./lib/floors');
const { AFTER_IDLE, collectRoundTrips, measureAlternating, nowUs, warmUp } = require('./lib/timing');
const { VALUE_ADDRESS, SMALL_VALUE } = require('./lib/addresses');

const BACK_TO_BACK = { warmUp: 1000, samples: 10000, idleMs: 0 };
const OUTSTANDING = 10000;

async function readLatency(client, results, floors) {
  const jsNode = async () => {
    const { value, type } = await client.read('jsbench/value');
    return type === 'double' && value === 42.5;
  };
  const nativeNode = async () => {
    const { value, type } = await client.read(VALUE_ADDRESS);
    return type === 'double' && value === SMALL_VALUE;
  };
  const nativeBlock = (plan) => async (count) => {
    const samples = [];
    await collectRoundTrips(count, plan.idleMs, 'read of the native node', nativeNode, samples);
    return samples;
  };
  await warmUp(BACK_TO_BACK.warmUp, 'read of the native node', nativeNode);
  printHeading('client.read -> orvane-broker -> JavaScript provider callback (another process) -> back');
  const busy = await measureAlternating(BACK_TO_BACK, 'read of a JavaScript node', jsNode, nativeBlock(BACK_TO_BACK));
  const idle = await measureAlternating(AFTER_IDLE, 'read of a JavaScript node', jsNode, nativeBlock(AFTER_IDLE));
  printLatency('native provider, back-to-back', busy.other);
  printLatency('JavaScript provider, back-to-back', busy.ours,
    ratioNote(busy.ours.medianUs, busy.other.medianUs, 0, 'of the native provider'));
  printLatency('native provider, after 10 ms idle', idle.other);
  printLatency('JavaScript provider, after 10 ms idle', idle.ours,
    ratioNote(idle.ours.medianUs, idle.other.medianUs, 0, 'of the native provider'));
  printFigure('native provider, one caller', busy.other.perSecond, 'requests/s');
  printFigure('JavaScript provider, one caller', busy.ours.perSecond, 'requests/s',
    ratioNote(busy.ours.perSecond, busy.other.perSecond, 0, 'of the native provider\'s rate'));
  printFloorRatio(floors, 'JavaScript provider, back-to-back, p50', busy.ours.medianUs, RELAY);
  recordResult(results, 'js.jsprovider.busy.per_s', busy.ours.perSecond);
}

async function outstanding(client, results) {
  const addresses = Array.from({ length: OUTSTANDING }, (_, i) => `jsbench/deferred/${i}`);
  const start = nowUs();
  const entries = await client.bulkRead(addresses);
  const elapsedMs = (nowUs() - start) / 1000;
  const good = entries.filter((entry, i) => entry.result.isGood && entry.value === i &&
    entry.address === addresses[i]).length;
  const { value: peak } = await client.read('jsbench/peak');
  printHeading(`${OUTSTANDING} requests outstanding at one JavaScript provider, answered after 100 ms quiet`);
  printFigure('entries good and carrying their own value', good, `of ${OUTSTANDING}`,
    good === OUTSTANDING && entries.length === OUTSTANDING ? 'none lost' : 'LOST OR WRONG ENTRIES', 0);
  printFigure('peak requests outstanding at the provider', peak, 'requests', '', 0);
  printFigure('bulkRead time, incl. the 100 ms quiet wait', elapsedMs, 'ms');
  recordResult(results, 'js.outstanding.good', good);
  if (good !== OUTSTANDING) process.exitCode = 1;
}

async function main() {
  const { results, bin, root } = options();
  const floors = reportFloors(bin);
  const rig = await startRig('jsprov', bin, root, async (ipcPath) => {
    const native = await startNativeProvider(bin, ipcPath);
    const js = await startJsProvider('js-provider.js', [ipcPath]).catch(async (error) => {
      await native.stop();
      throw error;
    });
    return { stop: async () => { await js.stop(); await native.stop(); } };
  });
  try {
    await readLatency(rig.client, results, floors);
    await outstanding(rig.client, results);
  } finally {
    await rig.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
