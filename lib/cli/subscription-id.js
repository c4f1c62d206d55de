'use strict';
// The subscription properties of a watch: a table whose only field is the
// identifier (field 0, a string); every other property keeps the broker's
// default.

const flatbuffers = require('flatbuffers');

function subscriptionPropertiesWithId(id) {
  const builder = new flatbuffers.Builder(64);
  const text = builder.createString(id);
  builder.startObject(5);
  builder.addFieldOffset(0, text, 0);
  const table = builder.endObject();
  builder.requiredField(table, 4);
  builder.finish(table);
  return Buffer.from(builder.asUint8Array());
}

module.exports = { subscriptionPropertiesWithId };
