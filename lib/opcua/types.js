'use strict';
// Our variant types as OPC UA data types and value ranks, and values both
// ways. 64-bit integers travel in node-opcua as [high, low] pairs of
// unsigned 32-bit words; byte strings as Buffers.

const { opcuaStack } = require('./stack');

// [OPC UA data type, is an array]
const typeTable = {
  bool8: ['Boolean', false],
  int8: ['SByte', false],
  uint8: ['Byte', false],
  int16: ['Int16', false],
  uint16: ['UInt16', false],
  int32: ['Int32', false],
  uint32: ['UInt32', false],
  int64: ['Int64', false],
  uint64: ['UInt64', false],
  float: ['Float', false],
  double: ['Double', false],
  string: ['String', false],
  timestamp: ['DateTime', false],
  raw: ['ByteString', false],
  flatbuffers: ['ByteString', false],
  arbool8: ['Boolean', true],
  arint8: ['SByte', true],
  aruint8: ['Byte', true],
  arint16: ['Int16', true],
  aruint16: ['UInt16', true],
  arint32: ['Int32', true],
  aruint32: ['UInt32', true],
  arint64: ['Int64', true],
  aruint64: ['UInt64', true],
  arfloat: ['Float', true],
  ardouble: ['Double', true],
  arstring: ['String', true],
  artimestamp: ['DateTime', true],
};

const SCALAR = -1;
const ONE_DIMENSION = 1;
const ANY_RANK = -2;

/** {dataType, valueRank} of a variable holding our `type`; a node without a value is BaseDataType of any rank. */
function opcuaTypeOf(type) {
  const { DataType } = opcuaStack();
  const entry = typeTable[type];
  if (!entry) return { dataType: DataType.Variant, valueRank: ANY_RANK };
  return { dataType: DataType[entry[0]], valueRank: entry[1] ? ONE_DIMENSION : SCALAR };
}

const WORD = 0xffffffffn;

function toWords(bigint) {
  const bits = BigInt.asUintN(64, bigint);
  return [Number(bits >> 32n), Number(bits & WORD)];
}

function fromWords([high, low], signed) {
  const bits = (BigInt(high >>> 0) << 32n) | BigInt(low >>> 0);
  return signed ? BigInt.asIntN(64, bits) : bits;
}

function opcuaValue(value, type) {
  switch (type) {
    case 'int64':
    case 'uint64':
      return toWords(value);
    case 'arint64':
    case 'aruint64':
      return Array.from(value, toWords);
    case 'raw':
    case 'flatbuffers':
      return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
    case 'arbool8':
    case 'arstring':
    case 'artimestamp':
      return Array.from(value);
    default:
      return value;
  }
}

/** The Variant of one of our {value, type} results. */
function toVariant({ value, type }) {
  const { Variant, DataType, VariantArrayType } = opcuaStack();
  const entry = typeTable[type];
  if (!entry || value === null || value === undefined) return new Variant({ dataType: DataType.Null });
  return new Variant({
    dataType: DataType[entry[0]],
    arrayType: entry[1] ? VariantArrayType.Array : VariantArrayType.Scalar,
    value: opcuaValue(value, type),
  });
}

/** What our client writes for a Variant that node-opcua already checked against the node's data type. */
function fromVariant(variant, type) {
  const { value } = variant;
  switch (type) {
    case 'int64':
    case 'uint64':
      return fromWords(value, type === 'int64');
    case 'arint64':
    case 'aruint64':
      return Array.from(value, (words) => fromWords(words, type === 'arint64'));
    case 'raw':
    case 'flatbuffers':
      return new Uint8Array(value);
    case 'arbool8':
    case 'arstring':
    case 'artimestamp':
      return Array.from(value);
    default:
      return value;
  }
}

module.exports = { opcuaTypeOf, toVariant, fromVariant, typeTable };
