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

const NODE_CLASSES = ['Node', 'Method', 'Type', 'Reference', 'Folder', 'Resource', 'Collection', 'Program', 'Variable'];
const DISPLAY_FORMATS = ['Auto', 'Bin', 'Oct', 'Dec', 'Hex'];
const OPERATIONS = ['read', 'write', 'create', 'remove', 'browse'];
// Slot of each field of NodeMetadata; a keyed vector's entries are {key, value} tables.
const FIELDS = [
  ['nodeClass', 'enum', NODE_CLASSES],
  ['operations', 'operations'],
  ['description', 'string'],
  ['descriptionUrl', 'string'],
  ['displayName', 'string'],
  ['displayFormat', 'enum', DISPLAY_FORMATS],
  ['unit', 'string'],
  ['extensions', 'keyed'],
  ['references', 'keyed'],
  ['descriptionTranslations', 'keyed'],
  ['displayNameTranslations', 'keyed'],
];

// ---- encoding: laid out front to back, every offset pointing forward ----

class Writer {
  constructor() {
    this.bytes = [];
  }
  align(n) {
    while (this.bytes.length % n !== 0) this.bytes.push(0);
  }
  u8(v) {
    this.bytes.push(v & 0xff);
  }
  u16(v) {
    this.bytes.push(v & 0xff, (v >> 8) & 0xff);
  }
  u32(v) {
    this.bytes.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
  }
  patch32(at, v) {
    for (let i = 0; i < 4; ++i) this.bytes[at + i] = (v >>> (8 * i)) & 0xff;
  }
  // A table of `slots` (index = field number): {u8: n} inline bytes or
  // {write: () => position} children. Returns the table's position.
  table(slots) {
    const offsets = slots.map((s, i) => (s && s.write ? i : -1)).filter((i) => i >= 0);
    const bytes = slots.map((s, i) => (s && s.u8 !== undefined ? i : -1)).filter((i) => i >= 0);
    const where = new Array(slots.length).fill(0);
    let size = 4 + 4 * offsets.length;
    offsets.forEach((slot, k) => (where[slot] = 4 + 4 * k));
    bytes.forEach((slot, k) => (where[slot] = size + k));
    size += bytes.length;
    this.align(4);
    // vtable, then the table right after it (4-aligned: the vtable is 4 + 2n bytes, padded)
    const vtableSize = 4 + 2 * slots.length;
    if ((this.bytes.length + vtableSize) % 4 !== 0) this.u16(0); // keeps the table 4-aligned
    const vtable = this.bytes.length;
    this.u16(vtableSize);
    this.u16(size);
    for (let i = 0; i < slots.length; ++i) this.u16(where[i]);
    const table = this.bytes.length;
    this.u32(table - vtable);
    for (const slot of offsets) this.u32(0);
    for (const slot of bytes) this.u8(slots[slot].u8);
    for (const slot of offsets) {
      const child = slots[slot].write();
      this.patch32(table + where[slot], child - (table + where[slot]));
    }
    return table;
  }
  string(text) {
    const utf8 = Buffer.from(String(text), 'utf8');
    this.align(4);
    const at = this.bytes.length;
    this.u32(utf8.length);
    for (const b of utf8) this.bytes.push(b);
    this.u8(0);
    return at;
  }
  tables(list) {
    this.align(4);
    const at = this.bytes.length;
    this.u32(list.length);
    for (let i = 0; i < list.length; ++i) this.u32(0);
    list.forEach((slots, i) => {
      const table = this.table(slots);
      const field = at + 4 + 4 * i;
      this.patch32(field, table - field);
    });
    return at;
  }
}

function enumIndex(names, value, property) {
  const index = typeof value === 'number' ? value : names.indexOf(value);
  if (!Number.isInteger(index) || index < 0 || index > 255) throw new TypeError(`${property}: unknown value ${value}`);
  return index;
}

// Keyed vectors are sorted by key in byte order, so that readers can search them.
function keyedEntries(object) {
  return Object.entries(object)
    .map(([key, value]) => [Buffer.from(key, 'utf8'), key, value])
    .sort((a, b) => Buffer.compare(a[0], b[0]));
}

function encodeNodeMetadata(metadata = {}) {
  const w = new Writer();
  w.u32(0); // root offset, patched below
  w.u32(0); // keeps the root table 8-aligned for readers that want it
  const slots = FIELDS.map(([name, kind, names]) => {
    const value = metadata[name];
    if (value === undefined || value === null) return undefined;
    switch (kind) {
      case 'enum':
        return { u8: enumIndex(names, value, name) };
      case 'string':
        return { write: () => w.string(value) };
      case 'operations':
        return { write: () => w.table(OPERATIONS.map((op) => (value[op] === undefined ? undefined : { u8: value[op] ? 1 : 0 }))) };
      case 'keyed':
        return {
          write: () =>
            w.tables(
              keyedEntries(value).map(([, key, target]) => [
                { write: () => w.string(key) },
                target === undefined || target === null ? undefined : { write: () => w.string(target) },
              ]),
            ),
        };
    }
    return undefined;
  });
  const root = w.table(slots);
  w.patch32(0, root);
  return Buffer.from(w.bytes);
}

// ---- decoding, with bounds checks (a DataView throws RangeError past the end) ----

function decodeNodeMetadata(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u32 = (at) => view.getUint32(at, true);
  const field = (table, slot) => {
    const vtable = table - view.getInt32(table, true);
    const vtableSize = view.getUint16(vtable, true);
    const entry = 4 + 2 * slot;
    const offset = entry < vtableSize ? view.getUint16(vtable + entry, true) : 0;
    return offset === 0 ? undefined : table + offset;
  };
  const follow = (at) => at + u32(at);
  const string = (at) => {
    const start = follow(at);
    const length = u32(start);
    if (start + 4 + length > bytes.length) throw new RangeError('string past the end of the buffer');
    return Buffer.from(bytes.buffer, bytes.byteOffset + start + 4, length).toString('utf8');
  };
  if (bytes.length < 12) throw new RangeError('not a NodeMetadata buffer');
  const root = u32(0);
  const out = {};
  FIELDS.forEach(([name, kind, names], slot) => {
    const at = field(root, slot);
    if (at === undefined) return;
    switch (kind) {
      case 'enum':
        out[name] = names[view.getUint8(at)] ?? view.getUint8(at);
        break;
      case 'string':
        out[name] = string(at);
        break;
      case 'operations': {
        const table = follow(at);
        out[name] = {};
        OPERATIONS.forEach((op, i) => {
          const flag = field(table, i);
          out[name][op] = flag === undefined ? false : view.getUint8(flag) !== 0;
        });
        break;
      }
      case 'keyed': {
        const vector = follow(at);
        const entries = {};
        for (let i = 0, n = u32(vector); i < n; ++i) {
          const entry = follow(vector + 4 + 4 * i);
          const key = field(entry, 0);
          const value = field(entry, 1);
          if (key !== undefined) entries[string(key)] = value === undefined ? null : string(value);
        }
        out[name] = entries;
        break;
      }
    }
  });
  return out;
}

module.exports = { encodeNodeMetadata, decodeNodeMetadata };
