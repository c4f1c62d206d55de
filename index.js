'use strict';
// The package's entry: the five classes of the native module, unchanged, and
// beside them what the native module does not give: result codes by name,
// the value type names, and builders and readers of the FlatBuffers tables
// users handle.
//
// The native module is the one CMake built into build/lib beside this file
// (lib/native-module.js).
const native = require('./lib/native-module');
const { ResultCode, resultCodeName } = require('./lib/result-codes');
const { VariantTypeNames, VariantTypeAliases } = require('./lib/type-names');
const schemas = require('./lib/schemas');

module.exports = {
  Subscription: native.Subscription,
  Client: native.Client,
  Provider: native.Provider,
  ProviderNodeResult: native.ProviderNodeResult,
  OrvaneSystem: native.OrvaneSystem,
  ResultCode,
  resultCodeName,
  VariantTypeNames,
  VariantTypeAliases,
  schemas,
};
