'use strict';
// The value type names, in the order of their numbers (0 "unknown" to 29
// "empty"), and the spellings that name the same types. test/js/75.exports.test.js
// creates a node of each and reads back the name the built module gives it;
// test/cpp/script_type_names_test.cc holds the list to the C++ table.

const VariantTypeNames = Object.freeze([
  'unknown', 'bool8', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64',
  'float', 'double', 'string', 'arbool8', 'arint8', 'aruint8', 'arint16', 'aruint16', 'arint32',
  'aruint32', 'arint64', 'aruint64', 'arfloat', 'ardouble', 'arstring', 'raw', 'flatbuffers',
  'timestamp', 'artimestamp', 'empty',
]);

// Accepted wherever a type is named; values always come back with the first spelling.
const VariantTypeAliases = Object.freeze({ float32: 'float', float64: 'double', arfloat32: 'arfloat', arfloat64: 'ardouble' });

module.exports = { VariantTypeNames, VariantTypeAliases };
