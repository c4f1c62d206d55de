'use strict';
// Resident memory of a loop that only awaits client.read of the 8 MB
// "ardouble" (no timer, no setImmediate: every Promise is already settled,
// so the event loop never turns while it runs), against the same loop over
// a plain 8 MB Float64Array copy made by JavaScript itself. Each loop runs
// in a fresh process of its own, so that neither sees the other's memory.
//
//   node bench/js/55.read-memory.js [--reads N] [--results FILE] [--bin DIR]

const { execFileSync } = require('node:child_process');
const { startNativeProvider } = require('./lib/processes');
const { startRig } = require('./lib/rig');
const { options, printHeading, printFigure, recordResult } = require('./lib/report');
const { reportFloors } = require('./lib/floors');
const { BIG_ADDRESS, BIG_ELEMENTS } = require('./lib/addresses');

const MiB = 1024 * 1024;

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// The loop of one child process; prints one JSON line.
async function loop(mode, reads, ipcPath, root) {
  let next;
  let close = async () => {};
  if (mode === 'read') {
    const { OrvaneSystem } = require(root);
    const system = new OrvaneSystem(ipcPath);
    await system.start(false);
    const client = await system.createClient('ipc://');
    next = async () => (await client.read(BIG_ADDRESS)).value;
    close = () => system.stop();
  } else {
    const source = Float64Array.from({ length: BIG_ELEMENTS }, (_, i) => i * 0.5);
    next = async () => new Float64Array(source);
  }
  const startRss = process.memoryUsage.rss();
  let peakRss = startRss;
  const started = process.hrtime.bigint();
  for (let i = 0; i < reads; i++) {
    const value = await next();
    if (value.length !== BIG_ELEMENTS || value[BIG_ELEMENTS - 1] !== (BIG_ELEMENTS - 1) * 0.5) {
      throw new Error(`read ${i}: wrong value`);
    }
    peakRss = Math.max(peakRss, process.memoryUsage.rss());
  }
  const msPerRead = Number(process.hrtime.bigint() - started) / 1e6 / reads;
  const endRss = process.memoryUsage.rss();
  await close();
  process.stdout.write(`${JSON.stringify({ startRss, peakRss, endRss, msPerRead })}\n`);
}

function runChild(mode, reads, ipcPath) {
  const output = execFileSync(process.execPath, [__filename, '--child', mode, '--reads', String(reads), '--ipc', ipcPath],
    { encoding: 'utf8', timeout: 600000 });
  return JSON.parse(output.trim().split('\n').pop());
}

async function main() {
  const { results, bin, root } = options();
  reportFloors(bin);
  const reads = Number(argument('--reads', '1000'));
  const rig = await startRig('memory', bin, root, (ipcPath) => startNativeProvider(bin, ipcPath));
  try {
    const copy = runChild('copy', reads, rig.ipcPath);
    const read = runChild('read', reads, rig.ipcPath);
    printHeading(`resident memory over ${reads} awaited 8 MB values, the event loop never turning`);
    for (const [label, figures] of [['new Float64Array(8 MB source)', copy], ['client.read, 8 MB ardouble', read]]) {
      printFigure(`${label}: peak RSS`, figures.peakRss / MiB, 'MiB', `start ${(figures.startRss / MiB).toFixed(0)} MiB`);
      printFigure(`${label}: RSS after the loop`, figures.endRss / MiB, 'MiB');
      printFigure(`${label}: time per value`, figures.msPerRead, 'ms', '', 2);
    }
    const growth = (figures) => (figures.peakRss - figures.startRss) / MiB;
    printFigure('client.read: peak growth', growth(read), 'MiB',
      `${growth(copy).toFixed(0)} MiB for the plain copy; target under 300 MB in all`);
    recordResult(results, 'js.big_loop.read.peak_rss_mib', read.peakRss / MiB);
    recordResult(results, 'js.big_loop.copy.peak_rss_mib', copy.peakRss / MiB);
  } finally {
    await rig.close();
  }
}

if (process.argv.includes('--child')) {
  loop(argument('--child'), Number(argument('--reads', '1000')), argument('--ipc'), options().root).catch((error) => {
    console.error(error);
    process.exit(1);
  });
} else {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
