'use strict';
// How node values travel to the page: JSON cannot carry BigInts, Dates or
// byte arrays, so each value goes as the text the explorer prints (which is
// also the text its write form accepts for the same type) and, for numbers,
// as a number the page can draw.

const { formatValue } = require('../explorer/format');

function numberOf(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'bigint') return Number(value);
  if (typeof value === 'boolean') return value ? 1 : 0;
  return null;
}

/** {type, text, number} for a {value, type} result of the module. */
function wireValue({ value, type }) {
  return { type, text: formatValue(value, type), number: numberOf(value) };
}

// JSON.stringify's replacer for anything else that goes to the page
// (metadata fields): BigInts as decimal text, byte arrays as arrays.
function jsonSafe(key, value) {
  if (typeof value === 'bigint') return value.toString();
  if (ArrayBuffer.isView(value)) return Array.from(value, (item) => (typeof item === 'bigint' ? item.toString() : item));
  return value;
}

module.exports = { wireValue, jsonSafe };
