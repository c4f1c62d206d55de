'use strict';
// A provider in its own process, beside a standalone orvane-broker; one
// command: node examples/provider-process.js
//
// It starts orvane-broker on a fresh IPC directory, starts itself again as
// the provider process (`--serve DIR`), reads and writes the provider's
// nodes as a client, then stops both.
//
// The provider part runs on its own as well, against any broker:
//   orvane-broker --ipc /tmp/plant &
//   node examples/provider-process.js --serve /tmp/plant   # until Ctrl-C
//   orvane --ipc /tmp/plant read counter/value

const { spawn, fork } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { OrvaneSystem, ResultCode } = require('vantix-orvane-native');

const packageDir = path.dirname(require.resolve('vantix-orvane-native/package.json'));
const brokerProgram = path.join(packageDir, 'build', 'bin', 'orvane-broker');

// The provider: a counter that counts up by its step on every read.
async function serve(ipcPath) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false); // the broker is orvane-broker
  const provider = await system.createProvider('ipc://');
  let value = 0;
  let step = 1;
  await provider.registerNode('counter/value', {
    onRead(address, data, result) {
      value += step;
      result.setResult(ResultCode.OV_OK, value, 'int32');
    },
  });
  await provider.registerNode('counter/step', {
    onRead: (address, data, result) => result.setResult(ResultCode.OV_OK, step, 'int32'),
    onWrite(address, data, result) {
      if (!Number.isInteger(data.value)) return result.setResult(ResultCode.OV_TYPE_MISMATCH, null);
      step = data.value;
      result.setResult(ResultCode.OV_OK, step, 'int32');
    },
  });
  await provider.start();
  console.log(`provider ${process.pid}: serving counter/value and counter/step`);
  if (process.send) process.send('ready');
  const stop = async () => {
    await system.stop();
    process.exit(0);
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
}

function startBroker(ipcPath) {
  const broker = spawn(brokerProgram, ['--ipc', ipcPath, '--log', 'info'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    broker.once('error', reject);
    broker.once('exit', (code) => reject(new Error(`orvane-broker exited with ${code}`)));
    broker.stdout.on('data', (chunk) => {
      if (String(chunk).includes('listening')) resolve(broker);
    });
  });
}

const exited = (child) => new Promise((resolve) => child.once('exit', resolve));

async function main() {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-example-'));
  const broker = await startBroker(ipcPath);
  console.log('orvane-broker running in', ipcPath);

  const providerProcess = fork(__filename, ['--serve', ipcPath]);
  await new Promise((resolve) => providerProcess.once('message', resolve));

  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const client = await system.createClient('ipc://');
  console.log('value:', (await client.read('counter/value')).value);
  console.log('value:', (await client.read('counter/value')).value);
  await client.write('counter/step', 10, 'int32');
  console.log('step set to', (await client.read('counter/step')).value);
  console.log('value:', (await client.read('counter/value')).value);
  await system.stop();

  providerProcess.kill('SIGTERM');
  await exited(providerProcess);
  broker.kill('SIGTERM');
  await exited(broker);
  fs.rmSync(ipcPath, { recursive: true, force: true });
  console.log('stopped');
}

const serveAt = process.argv.indexOf('--serve');
(serveAt >= 0 ? serve(process.argv[serveAt + 1]) : main()).catch((error) => {
  console.error(error);
  process.exit(1);
});
