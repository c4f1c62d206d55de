'use strict';
// What an installed package runs, relative to a CMake build tree (and to the
// package's build/ folder, which holds nothing else): the module, the library
// it links, the broker, and the sample schema and value of examples/json.js;
// and the bridge, where the build had libnats to build it.
// The module finds the library beside it through its $ORIGIN runpath.

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const runtimeFiles = [
  'bin/orvane-broker',
  'generated/samples/drive.bfbs',
  'generated/samples/drive.bin',
  'lib/libcomm_orvane.so',
  'lib/vantix-orvane-native.node',
];

const bridgeFile = 'bin/orvane-bridge';

const binaries = [bridgeFile, ...runtimeFiles.filter((f) => !f.startsWith('generated/'))];

// The Node-API version the module is built for (NAPI_VERSION in
// CMakeLists.txt); a Node.js with at least this one loads it.
const nodeApiVersion = 8;

// Where a packed package holds the runtime files built for this machine's kind.
function prebuiltDir(packageDir, platform = process.platform, arch = process.arch) {
  return path.join(packageDir, 'prebuilds', `${platform}-${arch}`);
}

// Copies the runtime files of the build tree `from` into `to`, without
// their debug information when `strip` is on the PATH.
function copyRuntimeFiles(from, to) {
  const bridgeBuilt = fs.existsSync(path.join(from, bridgeFile));
  for (const file of bridgeBuilt ? [bridgeFile, ...runtimeFiles] : runtimeFiles) {
    const target = path.join(to, file);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(path.join(from, file), target);
    if (binaries.includes(file)) {
      spawnSync('strip', ['--strip-debug', target], { stdio: 'ignore' });
      fs.chmodSync(target, 0o755);
    }
  }
}

module.exports = { runtimeFiles, bridgeFile, copyRuntimeFiles, nodeApiVersion, prebuiltDir };
