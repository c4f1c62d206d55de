'use strict';
// The cost of many thread-safe functions: a JavaScript provider with 10,000
// registrations that carry callbacks (one function, and so one libuv async
// handle, per callback; the loop scans every handle at each wake-up) against
// one subtree registration serving the same addresses.

const { startJsProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult } = require('./lib/report');
const { measureRoundTrips } = require('./lib/timing');

const NODES = 10000;
const BACK_TO_BACK = { warmUp: 500, samples: 5000, idleMs: 0 };
const AFTER_IDLE = { warmUp: 10, samples: 300, idleMs: 10 };
const LAYOUTS = [
  { layout: 'subtree', label: 'one subtree "many/**", onRead', functions: 1 },
  { layout: 'exact', label: `${NODES} nodes, onRead each`, functions: NODES },
  { layout: 'exact-all', label: `${NODES} nodes, all six callbacks`, functions: 6 * NODES },
];

function parseLine(lines, word) {
  const line = lines.find((l) => l.startsWith(`${word} `));
  return line ? JSON.parse(line.slice(word.length + 1)) : undefined;
}

async function measureLayout({ layout, label, functions }, { results, bin, root }) {
  const rig = await startRig('many', bin, root,
    (ipcPath) => startJsProvider('many-nodes-provider.js', [ipcPath, layout, String(NODES)]));
  const address = `many/n${NODES / 2}`;
  const roundTrip = async () => {
    const { value, type } = await rig.client.read(address);
    return type === 'int32' && value === NODES / 2;
  };
  let stopped;
  try {
    const { registerMs, rssMb } = parseLine(rig.provider.lines, 'ready');
    const busy = await measureRoundTrips(BACK_TO_BACK, `read of ${address}`, roundTrip);
    const idle = await measureRoundTrips(AFTER_IDLE, `read of ${address}`, roundTrip);
    printHeading(`Provider layout: ${label} (${functions} thread-safe functions)`);
    printFigure('register time, whole layout', registerMs, 'ms', layout === 'subtree' ? '' :
      `${(registerMs * 1000 / NODES).toFixed(1)} us per node`);
    printFigure('provider RSS growth from registering', rssMb, 'MB');
    printLatency('client.read of one node, back-to-back', busy);
    printLatency('client.read of one node, after 10 ms idle', idle);
    recordResult(results, `js.many.${layout}.register_ms`, registerMs);
    recordResult(results, `js.many.${layout}.busy.median_us`, busy.medianUs);
    recordResult(results, `js.many.${layout}.idle.median_us`, idle.medianUs);
  } finally {
    await rig.provider.stop();
    stopped = parseLine(rig.provider.lines, 'stopped');
    await rig.close();
  }
  if (stopped) printFigure('provider OrvaneSystem.stop()', stopped.stopMs, 'ms');
}

async function main() {
  const opts = options();
  for (const layout of LAYOUTS) await measureLayout(layout, opts);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
