'use strict';
// Builds and reads FlatBuffers tables as plain JavaScript objects, on top of
// the object API that flatc generates (lib/generated/). A table is described
// once: its generated reader and object classes, which fields are enums
// (spelt by name in plain objects), nested tables and vectors of tables, and
// for tables that carry a key, the key field, by which vectors of them are
// sorted (byte order) so that native readers can binary-search them. A
// union is two fields in plain objects too: its type tag (an enum, by name)
// and its value (the member table the tag names).

const flatbuffers = require('flatbuffers');

/**
 * @param {object} spec
 * @param {string} spec.name            table name, for messages
 * @param {Function} spec.reader        generated reader class
 * @param {Function} spec.object        generated object-API class (`<Name>T`)
 * @param {object} [spec.enums]         field -> generated enum object
 * @param {object} [spec.tables]        field -> described table (nested)
 * @param {object} [spec.vectors]       field -> described table (elements)
 * @param {object} [spec.unions]        value field -> { tag: tag field, members: { enum name -> described table } }
 * @param {string} [spec.key]           key field of this table
 */
function describeTable(spec) {
  return Object.freeze({ enums: {}, tables: {}, vectors: {}, unions: {}, ...spec });
}

// 64-bit fields are BigInts in the generated code; a whole number will do.
function integerField(table, field, given) {
  if (typeof given === 'bigint') return given;
  if (typeof given === 'number' && Number.isInteger(given)) return BigInt(given);
  throw new TypeError(`${table.name}.${field}: expected an integer, got ${JSON.stringify(given)}`);
}

function unionMember(table, field, object) {
  const { tag, members } = table.unions[field];
  const name = table.enums[tag][object[tag]];
  return members[name];
}

function enumValue(table, field, enumObject, given) {
  if (typeof given === 'number' && typeof enumObject[given] === 'string') return given;
  if (typeof given === 'string' && typeof enumObject[given] === 'number') return enumObject[given];
  const names = Object.keys(enumObject).filter((k) => Number.isNaN(Number(k)));
  throw new TypeError(`${table.name}.${field}: ${JSON.stringify(given)} is none of ${names.join(', ')}`);
}

function utf8Compare(a, b) {
  return Buffer.compare(Buffer.from(a ?? '', 'utf8'), Buffer.from(b ?? '', 'utf8'));
}

function toObject(table, plain) {
  if (plain === null || typeof plain !== 'object' || Array.isArray(plain)) {
    throw new TypeError(`${table.name}: expected an object, got ${plain === null ? 'null' : typeof plain}`);
  }
  const object = new table.object();
  for (const [field, given] of Object.entries(plain)) {
    if (!Object.prototype.hasOwnProperty.call(object, field)) {
      throw new TypeError(`${table.name}: unknown field '${field}'`);
    }
    if (given === undefined) continue;
    if (field in table.enums) {
      object[field] = enumValue(table, field, table.enums[field], given);
    } else if (field in table.tables) {
      object[field] = given === null ? null : toObject(table.tables[field], given);
    } else if (field in table.unions) {
      continue; // once its tag is known, below
    } else if (field in table.vectors) {
      const element = table.vectors[field];
      if (!Array.isArray(given)) throw new TypeError(`${table.name}.${field}: expected an array`);
      object[field] = given.map((item) => toObject(element, item));
    } else if (typeof object[field] === 'bigint') {
      object[field] = integerField(table, field, given);
    } else {
      object[field] = given;
    }
  }
  for (const field of Object.keys(table.unions)) {
    const given = plain[field];
    if (given === undefined || given === null) continue;
    const member = unionMember(table, field, object);
    if (!member) throw new TypeError(`${table.name}.${field}: set ${table.unions[field].tag} to say which table it is`);
    object[field] = toObject(member, given);
  }
  if (table.key && typeof object[table.key] !== 'string') {
    throw new TypeError(`${table.name}.${table.key}: required string missing`);
  }
  return object;
}

// Each table's fields, in the generated object's order (the schema's slot
// order), with what each is; worked out once, as notifications are read
// many times a second.
const fieldPlans = new WeakMap();
function planOf(table) {
  let plan = fieldPlans.get(table);
  if (plan === undefined) {
    const kindOf = (field) =>
      ['enums', 'tables', 'vectors', 'unions'].find((kind) => field in table[kind]) ?? 'plain';
    plan = Object.keys(new table.object()).map((field) => ({ field, kind: kindOf(field) }));
    fieldPlans.set(table, plan);
  }
  return plan;
}

function toPlain(table, object) {
  const plain = {};
  for (const { field, kind } of planOf(table)) {
    const value = object[field];
    switch (kind) {
      case 'enums':
        plain[field] = table.enums[field][value] ?? value;
        break;
      case 'tables':
        plain[field] = value === null ? null : toPlain(table.tables[field], value);
        break;
      case 'vectors':
        plain[field] = value.map((item) => toPlain(table.vectors[field], item));
        break;
      case 'unions': {
        const member = unionMember(table, field, object);
        plain[field] = value === null || !member ? null : toPlain(member, value);
        break;
      }
      default:
        plain[field] = value;
    }
  }
  return plain;
}

const capitalized = (field) => field[0].toUpperCase() + field.slice(1);
const given = (value) => value !== undefined && value !== null;

// Writes the fields that `plain` gives, and only those: a field left out is
// absent from the table, so that its reader sees the schema's default and
// can tell it was not set. `object` is what toObject made of `plain`.
// Children go first, as FlatBuffers wants them before their table.
function pack(builder, table, plain, object) {
  const fields = Object.keys(plain).filter((field) => given(plain[field]) && given(object[field]));
  const offsets = {};
  for (const field of fields) {
    const value = object[field];
    if (field in table.tables) {
      offsets[field] = pack(builder, table.tables[field], plain[field], value);
    } else if (field in table.unions) {
      offsets[field] = pack(builder, unionMember(table, field, object), plain[field], value);
    } else if (field in table.vectors) {
      const element = table.vectors[field];
      const items = plain[field].map((item, i) => [item, value[i]]);
      if (element.key) items.sort((a, b) => utf8Compare(a[1][element.key], b[1][element.key]));
      const children = items.map(([item, itemObject]) => pack(builder, element, item, itemObject));
      offsets[field] = table.reader[`create${capitalized(field)}Vector`](builder, children);
    } else if (Array.isArray(value)) {
      offsets[field] = table.reader[`create${capitalized(field)}Vector`](builder, value);
    } else if (typeof value === 'string') {
      offsets[field] = builder.createString(value);
    }
  }
  table.reader[`start${table.name}`](builder);
  for (const field of fields) table.reader[`add${capitalized(field)}`](builder, offsets[field] ?? object[field]);
  return table.reader[`end${table.name}`](builder);
}

/**
 * A plain object as a FlatBuffers buffer of `table` (a fresh Buffer).
 * `writeDefaults`: a scalar given at its default value is written too, so
 * that a reader of present fields sees it.
 */
function build(table, plain, { writeDefaults = false } = {}) {
  const object = toObject(table, plain);
  const builder = new flatbuffers.Builder(256);
  builder.forceDefaults(writeDefaults);
  builder.finish(pack(builder, table, plain, object));
  return Buffer.from(builder.asUint8Array());
}

function bytesOf(buffer) {
  // A {value, type} result of the client can be passed as it is.
  if (buffer && typeof buffer === 'object' && 'type' in buffer && 'value' in buffer) buffer = buffer.value;
  if (buffer instanceof ArrayBuffer) return new Uint8Array(buffer);
  if (ArrayBuffer.isView(buffer)) return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  throw new TypeError('expected a Buffer, Uint8Array, ArrayBuffer or {value, type} result');
}

// The fields a table holds, by their vtable slots (a union's tag and value
// are two slots, as they are two fields of the generated object).
function presentFields(table, reader) {
  return planOf(table)
    .filter((field, slot) => reader.bb.__offset(reader.bb_pos, 4 + 2 * slot) !== 0)
    .map(({ field }) => field);
}

/**
 * A FlatBuffers buffer of `table` as a plain object. JavaScript has no
 * FlatBuffers verifier: a buffer that is too short or whose offsets point
 * outside it is refused with a TypeError; a buffer of another table may still
 * read as nonsense. `presentOnly`: the root's absent fields are left out
 * instead of read as their defaults.
 */
function read(table, buffer, { presentOnly = false } = {}) {
  const bytes = bytesOf(buffer);
  if (bytes.byteLength < 12) throw new TypeError(`${table.name}: buffer of ${bytes.byteLength} bytes is too short`);
  try {
    const bb = new flatbuffers.ByteBuffer(bytes);
    const root = table.reader[`getRootAs${table.name}`](bb);
    const plain = toPlain(table, root.unpack());
    if (!presentOnly) return plain;
    return Object.fromEntries(presentFields(table, root).map((field) => [field, plain[field]]));
  } catch (error) {
    if (error instanceof RangeError) throw new TypeError(`${table.name}: not a valid buffer (${error.message})`);
    throw error;
  }
}

/** The public face of one root table: `build(plain)` and `read(buffer)`. */
function rootTable(table) {
  return Object.freeze({
    build: (plain) => build(table, plain),
    read: (buffer) => read(table, buffer),
  });
}

module.exports = { describeTable, rootTable, build, read };
