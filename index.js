'use strict';
// The package's entry: the five classes of the native module, unchanged, and
// beside them what the native module does not give: result codes by name,
// the value type names, and builders and readers of the FlatBuffers tables
// users handle.
//
// The native module is the one CMake built into build/lib beside this file.
// ORVANE_BUILD_DIR points the test suite at another build tree, such as the
// sanitizer build; the module itself reads no environment.
const path = require('node:path');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, 'build');
const modulePath = path.join(buildDir, 'lib', 'vantix-orvane-native.node');

function loadNative() {
  try {
    return require(modulePath);
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    error.message +=
      '\nThe native module has not been built. Build it in the package folder with `npm run build` ' +
      '(needs cmake, g++, libasio-dev, libssl-dev, libflatbuffers-dev and flatbuffers-compiler).';
    throw error;
  }
}

const native = loadNative();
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
