'use strict';
// A node's metadata (the NodeMetadata table of src/schemas/node_metadata.fbs)
// as a plain object and back, for scripts: a client decodes what
// readMetadata gives, a provider's onMetadata callback answers with an
// encoded buffer, for example to declare the types of a node:
//
//   const { encodeNodeMetadata, decodeNodeMetadata } = require('vantix-orvane-native/metadata');
//   result.setResult(0, encodeNodeMetadata({ references: { readType: 'types/drive' } }), 'flatbuffers');
//   decodeNodeMetadata((await client.readMetadata('drives/1')).value).references.readType;
//
// Object form: { nodeClass, operations: { read, write, create, remove,
// browse }, description, descriptionUrl, displayName, displayFormat, unit,
// extensions: { key: value }, references: { role: address },
// descriptionTranslations: { language: text }, displayNameTranslations:
// { language: text } }, every property optional. nodeClass and
// displayFormat are the schema's enum names.
//
// A view over the package's NodeMetadata codec (lib/tables.js): the keyed
// lists, which the codec keeps as lists of {key, value} tables, become
// objects here, and only the fields a buffer holds are read.

const { build, read } = require('./lib/table-codec');
const { tables } = require('./lib/tables');

const OPERATIONS = ['read', 'write', 'create', 'remove', 'browse'];
// Each keyed list's key and value fields in the table.
const KEYED = {
  extensions: ['key', 'value'],
  references: ['role', 'target'],
  descriptionTranslations: ['language', 'text'],
  displayNameTranslations: ['language', 'text'],
};
const STRINGS = ['description', 'descriptionUrl', 'displayName', 'unit'];
const ENUMS = ['nodeClass', 'displayFormat'];

const given = (value) => value !== undefined && value !== null;

function enumField(name, value) {
  if (typeof value === 'number' && !(Number.isInteger(value) && value >= 0 && value <= 255)) {
    throw new TypeError(`${name}: unknown value ${value}`);
  }
  return value;
}

function toTable(metadata) {
  const fields = {};
  for (const name of ENUMS) if (given(metadata[name])) fields[name] = enumField(name, metadata[name]);
  for (const name of STRINGS) if (given(metadata[name])) fields[name] = String(metadata[name]);
  if (given(metadata.operations)) {
    fields.operations = Object.fromEntries(OPERATIONS.filter((op) => metadata.operations[op] !== undefined)
      .map((op) => [op, Boolean(metadata.operations[op])]));
  }
  for (const [name, [key, value]] of Object.entries(KEYED)) {
    if (!given(metadata[name])) continue;
    fields[name] = Object.entries(metadata[name])
      .map(([k, v]) => ({ [key]: k, [value]: given(v) ? String(v) : undefined }));
  }
  return fields;
}

function fromTable(fields) {
  const out = { ...fields };
  for (const [name, [key, value]] of Object.entries(KEYED)) {
    if (out[name] !== undefined) out[name] = Object.fromEntries(out[name].map((entry) => [entry[key], entry[value]]));
  }
  for (const name of STRINGS) if (out[name] === null) delete out[name];
  if (out.operations === null) delete out.operations;
  return out;
}

/** A "flatbuffers" buffer for ProviderNodeResult.setResult(code, buffer, 'flatbuffers'). */
function encodeNodeMetadata(metadata = {}) {
  try {
    // A field given at its default value is written: decoding gives it back.
    return build(tables.NodeMetadata, toTable(metadata), { writeDefaults: true });
  } catch (error) {
    if (error instanceof TypeError) throw new TypeError(error.message.replace(/^NodeMetadata\./, ''));
    throw error;
  }
}

/** Throws RangeError for a buffer that is not a NodeMetadata table. */
function decodeNodeMetadata(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  try {
    return fromTable(read(tables.NodeMetadata, bytes, { presentOnly: true }));
  } catch (error) {
    if (error instanceof TypeError) throw new RangeError(error.message);
    throw error;
  }
}

module.exports = { encodeNodeMetadata, decodeNodeMetadata };
