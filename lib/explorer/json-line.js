'use strict';
// A node's value as one line of JSON, {"address", "type", "value"}, in the
// forms of the module's JSON: 64-bit integers as exact numbers, bytes as
// base64, times as ISO 8601 text, NaN and the infinities as their names.

// A BigInt goes through JSON.stringify as a marked string and comes out as
// its digits. Node strings cannot hold a NUL, so the mark cannot be faked.
const BIGINT_MARK = '\u0000bigint:';

function jsonForm(value, type) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'bigint') return `${BIGINT_MARK}${value}`;
  if (typeof value === 'number') return Number.isFinite(value) ? value : String(value);
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value.toISOString();
  if (value instanceof Uint8Array && (type === 'raw' || type === 'flatbuffers')) {
    return Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('base64');
  }
  if (ArrayBuffer.isView(value) || Array.isArray(value)) return Array.from(value, (item) => jsonForm(item));
  return value;
}

function jsonLine(address, { value, type }) {
  const text = JSON.stringify({ address, type, value: jsonForm(value, type) });
  return text.replace(/"\\u0000bigint:(-?\d+)"/g, '$1');
}

module.exports = { jsonLine };
