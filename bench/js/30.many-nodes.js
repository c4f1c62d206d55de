'use strict';
// The cost of many thread-safe functions: JavaScript providers with 10,000
// registrations that carry callbacks (one function, and so one libuv async
// handle, per callback; the loop scans every handle at each wake-up)
// against one subtree registration serving the same kind of addresses. The
// three providers run side by side on one broker, each in a process of its
// own, and are read in turns.

const { startJsProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { measureInTurns } = require('./lib/timing');

const NODES = 10000;
const BACK_TO_BACK = { warmUp: 500, samples: 4000, idleMs: 0 };
const AFTER_IDLE = { warmUp: 10, samples: 240, idleMs: 10 };
const LAYOUTS = [
  { layout: 'subtree', prefix: 'manysub', label: 'one subtree registration, onRead', functions: 1 },
  { layout: 'exact', prefix: 'manyexact', label: `${NODES} registrations, onRead each`, functions: NODES },
  { layout: 'exact-all', prefix: 'manyall', label: `${NODES} registrations, six callbacks each`, functions: 6 * NODES },
];

function parseLine(lines, word) {
  const line = lines.find((l) => l.startsWith(`${word} `));
  return line ? JSON.parse(line.slice(word.length + 1)) : undefined;
}

// All three providers, started one after the other; stop() ends them all.
async function startProviders(ipcPath) {
  const started = [];
  const stop = async () => {
    for (const provider of started.reverse()) await provider.stop();
  };
  try {
    for (const { layout, prefix } of LAYOUTS) {
      started.push(await startJsProvider('many-nodes-provider.js', [ipcPath, layout, prefix, String(NODES)]));
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { processes: [...started], stop };
}

async function main() {
  const { results, bin, root } = options();
  const rig = await startRig('many', bin, root, startProviders);
  const cases = LAYOUTS.map(({ prefix }) => ({
    what: `read of ${prefix}/n${NODES / 2}`,
    roundTrip: async () => {
      const { value, type } = await rig.client.read(`${prefix}/n${NODES / 2}`);
      return type === 'int32' && value === NODES / 2;
    },
  }));
  let busy;
  let idle;
  try {
    busy = await measureInTurns(BACK_TO_BACK, cases);
    idle = await measureInTurns(AFTER_IDLE, cases);
  } finally {
    await rig.close();
  }
  const { processes } = rig.provider;
  for (const [i, { layout, label, functions }] of LAYOUTS.entries()) {
    const { registerMs, rssMb } = parseLine(processes[i].lines, 'ready');
    const stopped = parseLine(processes[i].lines, 'stopped');
    printHeading(`Provider: ${label} (${functions} thread-safe functions)`);
    printFigure('register time, whole layout', registerMs, 'ms',
      layout === 'subtree' ? '' : `${(registerMs * 1000 / NODES).toFixed(1)} us per node`);
    printFigure('provider RSS growth from registering', rssMb, 'MB');
    printLatency('client.read of one node, back-to-back', busy[i],
      i === 0 ? '' : ratioNote(busy[i].medianUs, busy[0].medianUs, 0, 'of the subtree layout'));
    printLatency('client.read of one node, after 10 ms idle', idle[i],
      i === 0 ? '' : ratioNote(idle[i].medianUs, idle[0].medianUs, 0, 'of the subtree layout'));
    if (stopped) printFigure('provider OrvaneSystem.stop()', stopped.stopMs, 'ms');
    recordResult(results, `js.many.${layout}.register_ms`, registerMs);
    recordResult(results, `js.many.${layout}.busy.median_us`, busy[i].medianUs);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
