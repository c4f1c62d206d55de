'use strict';
// One client process of 47.async-ceiling.js, started with
// child_process.fork: a non-blocking client of the broker at argv[2] keeps
// argv[3] reads of memory/ceiling in flight from the message { go: ms }
// until that many ms have passed, then sends { reads, samplesUs } (every
// read's round trip) and exits.

const { OrvaneSystem } = require('../../..');
const { createClient } = require('../../../async');
const { latencySamples } = require('../lib/latency_samples');

const [ipcPath, inFlightText] = process.argv.slice(2);
const inFlight = Number(inFlightText);

async function main() {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await createClient(system, 'ipc://', { maxInFlight: inFlight });
  await client.read('memory/ceiling');
  process.once('message', async ({ go }) => {
    const samples = latencySamples(4000000);
    const end = performance.now() + go;
    let reads = 0;
    const chain = async () => {
      while (performance.now() < end) {
        const start = performance.now();
        if ((await client.read('memory/ceiling')).value !== 1.5) throw new Error('read: wrong value');
        samples.add((performance.now() - start) * 1000);
        reads += 1;
      }
    };
    await Promise.all(Array.from({ length: inFlight }, chain));
    const { medianUs, p99Us } = samples.summary(0.05);
    process.send({ reads, medianUs, p99Us });
    client.close();
    await system.stop();
    process.disconnect();
  });
  process.send('ready');
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
