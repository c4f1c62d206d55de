'use strict';
// The main example: an OrvaneSystem with its embedded broker, a provider of
// a few nodes running in a worker thread, and a client that browses, reads
// and writes them, one of them (a drive's parameter set, of the sample
// schema examples/schemas/drive.fbs) as JSON.
//
// The provider lives in a worker because a client call blocks its thread
// until the answer comes: a provider callback on the same thread could not
// run while the client waits for it.

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { OrvaneSystem } = require('..');
const { encodeNodeMetadata, decodeNodeMetadata } = require('../metadata');

// Built by CMake from examples/schemas/: the binary schema and one value.
const samples = path.join(__dirname, '..', 'build', 'generated', 'samples');

async function runProvider({ ipcPath }) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');

  let setpoint = 21.5;
  await provider.registerNode('demo/temperature', {
    onRead(address, data, result) {
      result.setResult(0, 20 + Math.random() * 5, 'double');
    },
  });
  await provider.registerNode('demo/setpoint', {
    onRead(address, data, result) {
      result.setResult(0, setpoint, 'double');
    },
    onWrite(address, data, result) {
      if (typeof data.value !== 'number') return result.setResult(0x80010006, null); // OV_TYPE_MISMATCH
      setpoint = data.value;
      result.setResult(0, setpoint, 'double');
    },
  });
  await provider.registerNode('demo/name', {
    onRead(address, data, result) {
      result.setResult(0, 'boiler room', 'string');
    },
  });
  // A FlatBuffers node: its metadata names the type that reads and writes
  // use, so that clients can read and write it as JSON.
  await provider.start();
  await provider.registerType('demo/types/drive', path.join(samples, 'drive.bfbs'));
  let drive = fs.readFileSync(path.join(samples, 'drive.bin'));
  const driveMetadata = encodeNodeMetadata({
    nodeClass: 'Variable',
    displayName: 'Drive 1',
    references: { readType: 'demo/types/drive', writeType: 'demo/types/drive' },
  });
  await provider.registerNode('demo/drive', {
    onRead(address, data, result) {
      result.setResult(0, drive, 'flatbuffers');
    },
    onWrite(address, data, result) {
      if (data.type !== 'flatbuffers') return result.setResult(0x80010006, null); // OV_TYPE_MISMATCH
      drive = Buffer.from(data.value);
      result.setResult(0, null);
    },
    onMetadata(address, result) {
      result.setResult(0, driveMetadata, 'flatbuffers');
    },
  });
  parentPort.postMessage('ready');
  parentPort.once('message', async () => {
    await system.stop(); // disposes the provider; the worker can then end
    parentPort.close();
  });
}

async function main() {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-example-'));
  const system = new OrvaneSystem(ipcPath);
  await system.start(true); // with the embedded broker
  console.log('system started, broker socket in', system.getIpcPath());

  const worker = new Worker(__filename, { workerData: { ipcPath } });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });

  const client = await system.createClient('ipc://');
  console.log('connected:', client.isConnected());

  console.log('browse demo:', (await client.browse('demo')).value);
  console.log('temperature:', (await client.read('demo/temperature')).value.toFixed(2));
  console.log('setpoint:', (await client.read('demo/setpoint')).value);
  await client.write('demo/setpoint', 23);
  console.log('setpoint after write:', (await client.read('demo/setpoint')).value);

  const bulk = await client.bulkRead(['demo/temperature', 'demo/name', 'demo/missing']);
  for (const entry of bulk) {
    console.log(`bulk ${entry.address}: ${entry.result.text}`, entry.result.isGood ? entry.value : '');
  }

  try {
    await client.write('demo/setpoint', 'warm');
  } catch (error) {
    console.log('writing a string was refused:', error.message);
  }

  const metadata = decodeNodeMetadata((await client.readMetadata('demo/drive')).value);
  console.log('drive metadata:', metadata.displayName, metadata.references);
  console.log('drive as JSON:', (await client.readJson('demo/drive', 2)).value);
  await client.writeJson('demo/drive', '{"name": "conveyor", "speed": 2.75, "axes": [{"name": "x"}]}');
  const { value: written } = await client.read('demo/drive');
  const schema = fs.readFileSync(path.join(samples, 'drive.bfbs'));
  const speed = await client.getDataFromFlatbuffers(written, schema, 'speed');
  const axis = await client.getDataFromFlatbuffers(written, schema, 'axes[0].name');
  console.log('after writeJson: speed', speed.value, speed.type, '- first axis', axis.value);

  worker.postMessage('stop');
  await new Promise((resolve) => worker.once('exit', resolve));
  await system.stop();
  fs.rmSync(ipcPath, { recursive: true, force: true });
  console.log('stopped');
}

if (isMainThread) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
} else {
  runProvider(workerData).catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
