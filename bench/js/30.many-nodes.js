'use strict';
// A JavaScript provider with many exact registrations that carry callbacks
// against one exact registration and one subtree registration serving the
// same kind of addresses. Every registration's requests share one
// thread-safe function of its provider, so many nodes must not slow a read
// (a function, and so a libuv async handle, per callback made the loop scan
// every handle at each wake-up). The providers run side by side on one
// broker, each in a process of its own, and are read in turns.
//   ORVANE_MANY_NODES   registrations of the exact layouts (100000)

const { startJsProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, printFigure, recordResult, ratioNote } = require('./lib/report');
const { reportFloors } = require('./lib/floors');
const { measureInTurns } = require('./lib/timing');

const NODES = Number(process.env.ORVANE_MANY_NODES || 100000);
const BACK_TO_BACK = { warmUp: 500, samples: 4000, idleMs: 0 };
const AFTER_IDLE = { warmUp: 10, samples: 240, idleMs: 10 };
const LAYOUTS = [
  { layout: 'subtree', prefix: 'manysub', count: NODES, label: 'one subtree registration, onRead' },
  { layout: 'exact', prefix: 'manyone', count: 1, label: 'one exact registration, onRead' },
  { layout: 'exact', prefix: 'manyexact', count: NODES, label: `${NODES} registrations, onRead each` },
  { layout: 'exact-all', prefix: 'manyall', count: NODES, label: `${NODES} registrations, six callbacks each` },
];
const BASELINE = 1;  // the one exact registration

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
    for (const { layout, prefix, count } of LAYOUTS) {
      started.push(await startJsProvider('many-nodes-provider.js', [ipcPath, layout, prefix, String(count)]));
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { processes: [...started], stop };
}

async function main() {
  const { results, bin, root } = options();
  reportFloors(bin);
  const rig = await startRig('many', bin, root, startProviders);
  const cases = LAYOUTS.map(({ prefix, count }) => {
    const index = Math.floor(count / 2);
    return {
      what: `read of ${prefix}/n${index}`,
      roundTrip: async () => {
        const { value, type } = await rig.client.read(`${prefix}/n${index}`);
        return type === 'int32' && value === index;
      },
    };
  });
  let busy;
  let idle;
  try {
    busy = await measureInTurns(BACK_TO_BACK, cases);
    idle = await measureInTurns(AFTER_IDLE, cases);
  } finally {
    await rig.close();
  }
  const { processes } = rig.provider;
  for (const [i, { layout, prefix, count, label }] of LAYOUTS.entries()) {
    const { registerMs, rssMb } = parseLine(processes[i].lines, 'ready');
    const stopped = parseLine(processes[i].lines, 'stopped');
    const name = layout === 'exact' && count === 1 ? 'one' : layout;
    const target = layout === 'exact' && count > 1 ? 1.1 : 0;
    const versus = (figures, goal) =>
      i === BASELINE ? '' : ratioNote(figures[i].medianUs, figures[BASELINE].medianUs, goal, 'of one exact registration');
    printHeading(`Provider: ${label} (${prefix})`);
    printFigure('register time, whole layout', registerMs, 'ms',
      layout === 'subtree' || count === 1 ? '' : `${(registerMs * 1000 / count).toFixed(1)} us per node`);
    printFigure('provider RSS growth from registering', rssMb, 'MB',
      layout === 'subtree' || count === 1 ? '' : `${(rssMb * 1048576 / count / 1024).toFixed(2)} KB per node`);
    printLatency('client.read of one node, back-to-back', busy[i], versus(busy, target));
    printLatency('client.read of one node, after 10 ms idle', idle[i], versus(idle, 0));
    if (stopped) printFigure('provider OrvaneSystem.stop()', stopped.stopMs, 'ms');
    recordResult(results, `js.many.${name}.register_ms`, registerMs);
    recordResult(results, `js.many.${name}.busy.median_us`, busy[i].medianUs);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
