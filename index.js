'use strict';
// Loads the native module built by CMake (build/lib beside this file).
// ORVANE_BUILD_DIR points the test suite at another build tree, such as the
// sanitizer build; the module itself reads no environment.
const path = require('node:path');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, 'build');
module.exports = require(path.join(buildDir, 'lib', 'vantix-orvane-native.node'));
