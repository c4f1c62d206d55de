'use strict';
// A JavaScript provider with many exact registrations that carry callbacks
// against one exact registration and one subtree registration serving the
// same kind of addresses. Every registration's requests share one
// thread-safe function of its provider, so many nodes must not slow a read
// (a function, and so a libuv async handle, per callback made the loop scan
// every handle at each wake-up). The providers run side by side on one
// broker, each in a process of its own, and are read in turns.
// Each registration is a round trip to the broker, settled before
// registerNode returns, so registrations made in a row cost the same as
// awaited one by one; the memory of a registration is counted on both
// sides: the provider's process and the broker's.
//   ORVANE_MANY_NODES   registrations of the exact layouts (100000)

const fs = require('node:fs');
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
const REGISTER_TARGET_US = 30;  // per registration: 100,000 in 3 s
// A node-opcua variable's memory (bench/peers), halved.
const BYTES_TARGET = 2400 / 2;

function residentBytes(pid) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) * 1024;
}

function parseLine(lines, word) {
  const line = lines.find((l) => l.startsWith(`${word} `));
  return line ? JSON.parse(line.slice(word.length + 1)) : undefined;
}

// All three providers, started one after the other; stop() ends them all.
async function startProviders(ipcPath, broker) {
  const started = [];
  const brokerGrowth = [];
  const stop = async () => {
    for (const provider of started.reverse()) await provider.stop();
  };
  try {
    for (const { layout, prefix, count } of LAYOUTS) {
      const before = residentBytes(broker.child.pid);
      started.push(await startJsProvider('many-nodes-provider.js', [ipcPath, layout, prefix, String(count)]));
      brokerGrowth.push(residentBytes(broker.child.pid) - before);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { processes: [...started], brokerGrowth, stop };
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
  const { processes, brokerGrowth } = rig.provider;
  for (const [i, { layout, prefix, count, label }] of LAYOUTS.entries()) {
    const { registerMs, rssMb } = parseLine(processes[i].lines, 'ready');
    const stopped = parseLine(processes[i].lines, 'stopped');
    const name = layout === 'exact' && count === 1 ? 'one' : layout;
    const target = layout === 'exact' && count > 1 ? 1.1 : 0;
    const versus = (figures, goal) =>
      i === BASELINE ? '' : ratioNote(figures[i].medianUs, figures[BASELINE].medianUs, goal, 'of one exact registration');
    printHeading(`Provider: ${label} (${prefix})`);
    const many = layout !== 'subtree' && count > 1;
    const perRegistrationUs = registerMs * 1000 / count;
    const registerNote = layout === 'exact' && many
      ? ratioNote(perRegistrationUs, REGISTER_TARGET_US, 1, `of ${REGISTER_TARGET_US} us per node`)
      : '';
    printFigure('register time, whole layout', registerMs, 'ms',
      many ? `${perRegistrationUs.toFixed(1)} us per node${registerNote ? `, ${registerNote}` : ''}` : '');
    printFigure('provider RSS growth from registering', rssMb, 'MB',
      many ? `${(rssMb * 1048576 / count / 1024).toFixed(2)} KB per node` : '');
    printFigure('broker RSS growth from registering', brokerGrowth[i] / 1048576, 'MB',
      many ? `${(brokerGrowth[i] / count / 1024).toFixed(2)} KB per node` : '');
    if (many) {
      const perNode = (rssMb * 1048576 + brokerGrowth[i]) / count;
      printFigure('both sides per registration', perNode, 'bytes',
        layout === 'exact' ? ratioNote(perNode, BYTES_TARGET, 1, 'of half a node-opcua variable (1200 bytes)') : '', 0);
      recordResult(results, `js.many.${name}.bytes_per_node`, perNode);
    }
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
