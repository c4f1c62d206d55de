'use strict';
// Our JavaScript provider's nodes, wherever it runs (a process of its own,
// or a worker thread of the broker's process): js/value (onRead answers
// the value last written, first VALUE) and x/** (x/<n> reads as "int32" n,
// in one subtree registration).

const { VALUE } = require('./nodes');

const OV_INVALID_ADDRESS = 0x80010001;

async function registerJsNodes(provider) {
  let value = VALUE;
  await provider.registerNode('js/value', {
    onRead(address, data, result) {
      result.setResult(0, value, 'double');
    },
    onWrite(address, data, result) {
      value = data.value;
      result.setResult(0, null);
    },
  });
  await provider.registerNode('x/**', {
    onRead(address, data, result) {
      const index = Number(address.slice(2));
      if (Number.isInteger(index)) result.setResult(0, index, 'int32');
      else result.setResult(OV_INVALID_ADDRESS, null);
    },
  });
}

module.exports = { registerJsNodes };
