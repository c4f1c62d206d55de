'use strict';
// Turns the text of a command-line value into the JavaScript value that the
// module converts to the named type, or explains why it cannot.

const { VariantTypeNames, VariantTypeAliases } = require('../type-names');
const { UsageError } = require('./errors');

const writableTypes = VariantTypeNames.filter((name) => name !== 'unknown' && name !== 'empty');

function canonicalType(name) {
  const type = VariantTypeAliases[name] ?? name;
  if (!writableTypes.includes(type)) {
    throw new UsageError(`unknown type name '${name}'; one of: ${writableTypes.join(', ')}`);
  }
  return type;
}

// float and double take NaN, Infinity and -Infinity spelt so, as the
// explorer prints them; the integer types take whole numbers only, since
// the module would drop a fraction without a word.
const floatingSpecials = { NaN: Number.NaN, Infinity: Infinity, '+Infinity': Infinity, '-Infinity': -Infinity };

function parseNumber(text, type) {
  const floating = type === 'float' || type === 'double';
  if (floating && Object.hasOwn(floatingSpecials, text)) return floatingSpecials[text];
  const number = Number(text);
  if (text.trim() === '' || Number.isNaN(number)) throw new UsageError(`'${text}' is not a number (${type})`);
  if (!floating && !Number.isInteger(number)) throw new UsageError(`'${text}' is not a whole number (${type})`);
  return number;
}

function parseBigInt(text, type) {
  try {
    if (text.trim() === '') throw new SyntaxError();
    return BigInt(text);
  } catch {
    throw new UsageError(`'${text}' is not an integer (${type})`);
  }
}

function parseBool(text) {
  if (text === 'true' || text === '1') return true;
  if (text === 'false' || text === '0') return false;
  throw new UsageError(`'${text}' is not a boolean (true, false, 1 or 0)`);
}

function parseDate(text) {
  const date = /^-?\d+$/.test(text) ? new Date(Number(text)) : new Date(text);
  if (Number.isNaN(date.getTime())) throw new UsageError(`'${text}' is not a time (ISO 8601 or milliseconds since 1970)`);
  return date;
}

function parseBytes(text) {
  const hex = text.replace(/^0x/, '');
  if (!/^([0-9a-fA-F]{2})*$/.test(hex)) throw new UsageError(`'${text}' is not hexadecimal bytes`);
  return Buffer.from(hex, 'hex');
}

const scalarParsers = {
  bool8: parseBool,
  int8: parseNumber, uint8: parseNumber, int16: parseNumber, uint16: parseNumber,
  int32: parseNumber, uint32: parseNumber, float: parseNumber, double: parseNumber,
  int64: parseBigInt, uint64: parseBigInt,
  string: (text) => text,
  timestamp: parseDate,
};

const arrayElements = {
  arbool8: 'bool8', arint8: 'int8', aruint8: 'uint8', arint16: 'int16', aruint16: 'uint16',
  arint32: 'int32', aruint32: 'uint32', arint64: 'int64', aruint64: 'uint64', arfloat: 'float',
  ardouble: 'double', arstring: 'string', artimestamp: 'timestamp',
};

// Array elements: a JSON array ('[1,2,3]', '["a","b"]') or a comma-separated list.
function splitArray(text) {
  if (text.trim().startsWith('[')) {
    let items;
    try {
      items = JSON.parse(text);
    } catch (error) {
      throw new UsageError(`'${text}' is not a JSON array: ${error.message}`);
    }
    if (!Array.isArray(items)) throw new UsageError(`'${text}' is not an array`);
    return items.map(String);
  }
  return text === '' ? [] : text.split(',');
}

/** The value of `text` as a value of type `type`; without a type, the JSON reading or the text itself. */
function parseValue(text, type) {
  if (type === undefined) {
    try {
      const value = JSON.parse(text);
      if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
    } catch {
      // not JSON: the text is a string
    }
    return text;
  }
  const canonical = canonicalType(type);
  if (canonical === 'raw' || canonical === 'flatbuffers') return parseBytes(text);
  if (canonical in scalarParsers) return scalarParsers[canonical](text, canonical);
  const element = arrayElements[canonical];
  return splitArray(text).map((item) => {
    const value = scalarParsers[element](element === 'string' ? item : item.trim(), element);
    checkRange(value, element);
    return value;
  });
}

// The module narrows array elements without a range check; a typo on the
// command line should not silently become another number.
const integerRanges = {
  int8: [-128, 127], uint8: [0, 255], int16: [-32768, 32767], uint16: [0, 65535],
  int32: [-2147483648, 2147483647], uint32: [0, 4294967295],
  int64: [-(2n ** 63n), 2n ** 63n - 1n], uint64: [0n, 2n ** 64n - 1n],
};

function checkRange(value, element) {
  const range = integerRanges[element];
  if (!range) return;
  const integral = typeof value === 'bigint' || Number.isInteger(value);
  if (!integral || value < range[0] || value > range[1]) {
    throw new UsageError(`${value} is out of range for ${element} (${range[0]} to ${range[1]})`);
  }
}

module.exports = { parseValue, canonicalType, writableTypes };
