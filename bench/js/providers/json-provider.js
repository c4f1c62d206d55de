'use strict';
// A JavaScript provider in a process of its own, for 50.json.js.
//   node json-provider.js <ipcPath> <schema.bfbs> <value.bin>
// Registers the schema as the type "jsonbench/types/wide" and the node
// "jsonbench/wide", whose reads answer the value as "flatbuffers" and whose
// metadata names that type for reads ("readType").
// Prints "ready" once registered; stops on SIGTERM.

const fs = require('node:fs');
const { OrvaneSystem } = require('../../..');
const { encodeNodeMetadata } = require('../../../metadata');
const { waitForConnection } = require('./connection');

const TYPE_ADDRESS = 'jsonbench/types/wide';

async function main([ipcPath, schemaPath, valuePath]) {
  const value = fs.readFileSync(valuePath);
  const metadata = encodeNodeMetadata({ nodeClass: 'Variable', references: { readType: TYPE_ADDRESS } });
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  await waitForConnection(provider);
  await provider.registerType(TYPE_ADDRESS, schemaPath);
  await provider.registerNode('jsonbench/wide', {
    onRead(address, data, result) {
      result.setResult(0, value, 'flatbuffers');
    },
    onMetadata(address, result) {
      result.setResult(0, metadata, 'flatbuffers');
    },
  });
  process.once('SIGTERM', async () => {
    await system.stop();
    process.exit(0);
  });
  console.log('ready');
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exit(1);
});
