'use strict';
// Reads one memory node of the broker over IPC back to back:
//   node ipc-reader.js <ipcPath> <seconds>
// and prints one JSON line: reads, errors, latency p50, p99 and max (µs).

const { OrvaneSystem } = require('../..');

const YIELD_EVERY = 20; // reads between turns of the event loop

async function main([ipcPath, secondsText]) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://?requestTimeout=5000');
  const address = `mem/reader${process.pid}`;
  await client.create(address, 7, 'int32');
  process.stdout.write('ready\n');
  const latencies = [];
  let errors = 0;
  const end = Date.now() + Number(secondsText) * 1000;
  while (Date.now() < end) {
    for (let i = 0; i < YIELD_EVERY; i += 1) {
      const start = process.hrtime.bigint();
      try {
        await client.read(address);
        latencies.push(Number(process.hrtime.bigint() - start) / 1000);
      } catch {
        errors += 1;
      }
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
  latencies.sort((a, b) => a - b);
  const at = (p) => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))];
  process.stdout.write(`${JSON.stringify({ reads: latencies.length, errors, p50: at(0.5), p99: at(0.99),
    max: latencies[latencies.length - 1] })}\n`);
  await system.stop();
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
