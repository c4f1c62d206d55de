'use strict';
// The main example, one command: node examples/main.js
//
// An OrvaneSystem runs the embedded broker; a provider in a worker thread
// serves a small simulated machine whose values change; a client browses,
// reads, writes, bulk-reads and subscribes, printing what it sees, and then
// everything stops.
//
// The provider lives in a worker because every client call is synchronous
// on its thread: a provider callback on the same thread could not run while
// the client waits for its answer. A worker of the process that runs the
// broker: "ipc://" there takes the in-process path, with no socket between
// the client, the broker and the provider.

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { OrvaneSystem, ResultCode, schemas } = require('vantix-orvane-native');

// The machine: a spindle whose speed follows its setpoint, a temperature
// that rises with the speed, and a counter of parts made. Every value is
// worked out from the clock when it is read.
function simulatedMachine() {
  const startedAt = Date.now();
  let setpoint = 1200;
  let changedAt = startedAt;
  let speedAtChange = 0;
  const speed = () => setpoint - (setpoint - speedAtChange) * Math.exp(-(Date.now() - changedAt) / 200);
  return {
    speed,
    temperature: () => 20 + speed() / 100 + 0.5 * Math.sin(Date.now() / 100),
    parts: () => BigInt(Math.floor((Date.now() - startedAt) / 10)),
    setpoint: () => setpoint,
    setSetpoint(value) {
      speedAtChange = speed();
      changedAt = Date.now();
      setpoint = value;
    },
  };
}

async function runProvider({ ipcPath }) {
  const machine = simulatedMachine();
  const system = new OrvaneSystem(ipcPath);
  await system.start(false); // the broker is the main thread's
  const provider = await system.createProvider('ipc://');

  const readOnly = (read, type) => ({ onRead: (address, data, result) => result.setResult(ResultCode.OV_OK, read(), type) });
  await provider.registerNode('machine/temperature', readOnly(machine.temperature, 'double'));
  await provider.registerNode('machine/speed', readOnly(machine.speed, 'double'));
  await provider.registerNode('machine/parts', readOnly(machine.parts, 'uint64'));
  await provider.registerNode('machine/setpoint', {
    onRead: (address, data, result) => result.setResult(ResultCode.OV_OK, machine.setpoint(), 'double'),
    onWrite(address, data, result) {
      if (typeof data.value !== 'number' || data.value < 0 || data.value > 6000) {
        return result.setResult(ResultCode.OV_INVALID_VALUE, null);
      }
      machine.setSetpoint(data.value);
      result.setResult(ResultCode.OV_OK, machine.setpoint(), 'double');
    },
    onMetadata(address, result) {
      const metadata = schemas.NodeMetadata.build({
        nodeClass: 'Variable',
        operations: { read: true, write: true },
        description: 'spindle speed setpoint',
        unit: 'rpm',
        references: [{ role: 'readType', target: 'types/orvane/double' }, { role: 'writeType', target: 'types/orvane/double' }],
      });
      result.setResult(ResultCode.OV_OK, metadata, 'flatbuffers');
    },
  });
  await provider.start();
  parentPort.postMessage('ready');
  parentPort.once('message', async () => {
    await system.stop(); // disposes the provider, so the worker can end
    parentPort.close();
  });
}

// Subscribes to the temperature, sampled every 50 ms, and resolves after
// three changes.
async function watchTemperature(client) {
  let changes = 0;
  let done;
  const enough = new Promise((resolve) => {
    done = resolve;
  });
  const properties = schemas.SubscriptionProperties.build({
    id: 'main-example',
    publishIntervalMs: 50,
    properties: [{ valueType: 'SamplingInterval', value: { milliseconds: 50 } }],
  });
  const subscription = await client.createSubscription(properties, (result, item) => {
    const { kind } = schemas.NotifyInfo.read(item.info);
    if (kind === 'KeepAlive') return;
    if (!result.isGood) return console.log('notification:', result.text);
    console.log(`change ${++changes}: temperature ${item.value.toFixed(2)}`);
    if (changes === 3) done();
  });
  await subscription.subscribe('machine/temperature');
  await enough;
  await subscription.unsubscribeAll();
}

async function main() {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-example-'));
  const system = new OrvaneSystem(ipcPath);
  await system.start(true); // with the embedded broker
  console.log('broker running in', system.getIpcPath());

  const worker = new Worker(__filename, { workerData: { ipcPath } });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });

  const client = await system.createClient('ipc://');
  console.log('connected:', client.isConnected());

  console.log('browse machine:', (await client.browse('machine')).value.join(', '));
  const temperature = await client.read('machine/temperature');
  console.log(`temperature: ${temperature.value.toFixed(2)} (${temperature.type})`);

  await client.write('machine/setpoint', 3000);
  console.log('setpoint after write:', (await client.read('machine/setpoint')).value);
  try {
    await client.write('machine/setpoint', 99999);
  } catch (error) {
    console.log('a setpoint of 99999 was refused:', error.message);
  }

  const metadata = schemas.NodeMetadata.read(await client.readMetadata('machine/setpoint'));
  console.log(`setpoint metadata: ${metadata.description}, in ${metadata.unit}`);

  for (const entry of await client.bulkRead(['machine/speed', 'machine/parts', 'machine/spindle'])) {
    const value = typeof entry.value === 'number' ? entry.value.toFixed(1) : entry.value;
    console.log(`bulk ${entry.address}: ${entry.result.text}${entry.result.isGood ? ` ${value} (${entry.type})` : ''}`);
  }

  await watchTemperature(client);

  worker.postMessage('stop');
  await new Promise((resolve) => worker.once('exit', resolve));
  await system.stop();
  fs.rmSync(ipcPath, { recursive: true, force: true });
  console.log('stopped');
}

if (isMainThread) {
  main().catch((error) => {
    console.error(error);
    process.exit(1); // the provider's worker would keep the process alive
  });
} else {
  runProvider(workerData).catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
