'use strict';
// How the explorer prints node values: one line of text per value.

function formatValue(value, type) {
  if (value === null || value === undefined) return 'null';
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? 'Invalid Date' : value.toISOString();
  if (type === 'raw' || type === 'flatbuffers' || value instanceof Uint8Array && !type?.startsWith('ar')) {
    return Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('hex');
  }
  if (ArrayBuffer.isView(value) || Array.isArray(value)) {
    return `[${Array.from(value, (item) => formatValue(item)).join(', ')}]`;
  }
  if (typeof value === 'string') return type === undefined ? JSON.stringify(value) : value;
  return String(value);
}

/** "<value> (<type>)" for a {value, type} result. */
function formatTyped({ value, type }) {
  return `${formatValue(value, type)} (${type})`;
}

module.exports = { formatValue, formatTyped };
