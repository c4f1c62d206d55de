'use strict';
// Loads the native module built by CMake (build/lib beside this file).
module.exports = require('./build/lib/vantix-orvane-native.node');
