'use strict';
// A FlatBuffers node as JSON, one command: node examples/json.js
//
// A provider in a worker thread serves 'drives/1', a Drive table (the sample
// schema examples/schemas/drive.fbs). Its metadata names the node's type for
// reads and writes, and the provider registers that type from the binary
// schema the build made, so the middleware converts between the table and
// JSON. The client reads the node as JSON, writes a changed JSON text back
// and reads it again. From a shell, `orvane json drives/1` shows the same.

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { OrvaneSystem, ResultCode, schemas } = require('vantix-orvane-native');

const packageDir = path.dirname(require.resolve('vantix-orvane-native/package.json'));
const samples = path.join(process.env.ORVANE_BUILD_DIR || path.join(packageDir, 'build'), 'generated', 'samples');
const DRIVE_TYPE = 'types/example/drive';

async function runProvider({ ipcPath }) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.registerType(DRIVE_TYPE, path.join(samples, 'drive.bfbs'));

  let drive = fs.readFileSync(path.join(samples, 'drive.bin')); // the Drive of examples/schemas/drive.json
  await provider.registerNode('drives/1', {
    onRead: (address, data, result) => result.setResult(ResultCode.OV_OK, drive, 'flatbuffers'),
    onWrite(address, data, result) {
      if (data.type !== 'flatbuffers') return result.setResult(ResultCode.OV_TYPE_MISMATCH, null);
      drive = Buffer.from(data.value);
      result.setResult(ResultCode.OV_OK, drive, 'flatbuffers');
    },
    onMetadata(address, result) {
      const metadata = schemas.NodeMetadata.build({
        nodeClass: 'Variable',
        operations: { read: true, write: true },
        references: [{ role: 'readType', target: DRIVE_TYPE }, { role: 'writeType', target: DRIVE_TYPE }],
      });
      result.setResult(ResultCode.OV_OK, metadata, 'flatbuffers');
    },
  });
  await provider.start();
  parentPort.postMessage('ready');
  parentPort.once('message', async () => {
    await system.stop();
    parentPort.close();
  });
}

async function main() {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-example-'));
  const system = new OrvaneSystem(ipcPath);
  await system.start(true);
  const worker = new Worker(__filename, { workerData: { ipcPath } });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });

  const client = await system.createClient('ipc://');
  const json = (await client.readJson('drives/1', 2)).value;
  console.log('drives/1 as JSON:');
  console.log(json);

  // Fields left out take their defaults. (JSON.parse would round the 64-bit
  // serial, so this writes a table of its own rather than the parsed one.)
  const { name, tags } = JSON.parse(json);
  const axes = [{ name: 'x', position: 12.5 }];
  await client.writeJson('drives/1', JSON.stringify({ name, speed: 2.75, axes, tags: [...tags, 'inspected'] }));
  const after = JSON.parse((await client.readJson('drives/1')).value);
  console.log(`after writeJson: speed ${after.speed}, tags ${after.tags.join(', ')}`);

  // Fields of the binary value, found with the binary schema.
  const { value: binary } = await client.read('drives/1');
  const schema = fs.readFileSync(path.join(samples, 'drive.bfbs'));
  const speed = await client.getDataFromFlatbuffers(binary, schema, 'speed');
  const axis = await client.getDataFromFlatbuffers(binary, schema, 'axes[0].name');
  console.log(`query: speed ${speed.value} (${speed.type}), first axis ${axis.value} (${axis.type})`);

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
