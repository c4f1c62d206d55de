'use strict';
// A tree of FOLDERS × LEAVES double nodes under tree/ for the OPC UA
// facade's memory figure, served by one subtree registration whose
// callbacks compute every answer: the broker and this provider hold no
// per-node state, so what grows with visited nodes is the facade's.
//
//   node opcua-tree.js <ipcPath> [FOLDERS] [LEAVES]   (default 100 × 1000)

const { runUntilTerminated } = require('../lib/run-until-terminated');
const { OrvaneSystem, ResultCode } = require('../../..');
const { encodeNodeMetadata } = require('../../../metadata');
const { waitForConnection } = require('./connection');

async function main([ipcPath, folders = '100', leaves = '1000']) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  const provider = await system.createProvider('ipc://');
  await provider.start();
  await waitForConnection(provider);
  const names = (prefix, count) => Array.from({ length: Number(count) }, (unused, i) => `${prefix}${i}`);
  const depth = (address) => address.split('/').length;
  const variable = encodeNodeMetadata({ nodeClass: 'Variable', unit: 'bar', operations: { read: true } });
  const folder = encodeNodeMetadata({ nodeClass: 'Folder', operations: { browse: true } });
  const callbacks = {
    onBrowse(address, result) {
      if (depth(address) === 1) return result.setResult(ResultCode.OV_OK, names('f', folders), 'arstring');
      if (depth(address) === 2) return result.setResult(ResultCode.OV_OK, names('v', leaves), 'arstring');
      return result.setResult(ResultCode.OV_OK, [], 'arstring');
    },
    onRead(address, data, result) {
      if (depth(address) < 3) return result.setResult(ResultCode.OV_UNSUPPORTED, null);
      return result.setResult(ResultCode.OV_OK, address.length * 1.5, 'double');
    },
    onMetadata: (address, result) => result.setResult(ResultCode.OV_OK, depth(address) < 3 ? folder : variable, 'flatbuffers'),
  };
  await provider.registerNode('tree', callbacks);
  await provider.registerNode('tree/**', callbacks);
  process.stdout.write('ready\n');
  return system;
}

runUntilTerminated(main);
