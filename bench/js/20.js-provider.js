'use strict';
// client.read round trips to a JavaScript provider callback in another
// process, against the native provider figure of 10.read-native.js; and
// 10,000 requests outstanding at once at one JavaScript provider, answered
// later, none lost.

const { startJsProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const {
  options, printHeading, printLatency, printFigure, recordResult, readResult, ratioNote,
} = require('./lib/report');
const { AFTER_IDLE, measureRoundTrips, nowUs } = require('./lib/timing');

const BACK_TO_BACK = { warmUp: 1000, samples: 10000, idleMs: 0 };
const OUTSTANDING = 10000;

async function readLatency(client, results) {
  const roundTrip = async () => {
    const { value, type } = await client.read('jsbench/value');
    return type === 'double' && value === 42.5;
  };
  printHeading('client.read -> orvane-broker -> JavaScript provider callback (another process) -> back');
  const busy = await measureRoundTrips(BACK_TO_BACK, 'read of a JavaScript node', roundTrip);
  printLatency('client.read, back-to-back', busy,
    ratioNote(busy.medianUs, readResult(results, 'js.read.busy.median_us'), 0, 'of the native provider'));
  const idle = await measureRoundTrips(AFTER_IDLE, 'read of a JavaScript node', roundTrip);
  printLatency('client.read, after 10 ms idle', idle,
    ratioNote(idle.medianUs, readResult(results, 'js.read.idle.median_us'), 0, 'of the native provider'));
  const nativePerSecond = readResult(results, 'js.read.busy.per_s');
  printFigure('requests/s, one caller, back-to-back', busy.perSecond, 'requests/s',
    ratioNote(busy.perSecond, nativePerSecond, 0, 'of the native provider\'s rate'));
  recordResult(results, 'js.jsprovider.busy.per_s', busy.perSecond);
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
    good === OUTSTANDING && entries.length === OUTSTANDING ? 'none lost' : 'LOST OR WRONG ENTRIES');
  printFigure('peak requests outstanding at the provider', peak, 'requests');
  printFigure('bulkRead time, incl. the 100 ms quiet wait', elapsedMs, 'ms');
  recordResult(results, 'js.outstanding.good', good);
  if (good !== OUTSTANDING) process.exitCode = 1;
}

async function main() {
  const { results, bin, root } = options();
  const rig = await startRig('jsprov', bin, root, (ipcPath) => startJsProvider('js-provider.js', [ipcPath]));
  try {
    await readLatency(rig.client, results);
    await outstanding(rig.client, results);
  } finally {
    await rig.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
