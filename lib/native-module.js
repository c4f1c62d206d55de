'use strict';
// The native module that CMake built into build/lib beside the package.
// ORVANE_BUILD_DIR points the test suite at another build tree, such as the
// sanitizer build; the module itself reads no environment.
const path = require('node:path');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, '..', 'build');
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

module.exports = loadNative();
