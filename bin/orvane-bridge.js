#!/usr/bin/env node
'use strict';
// orvane-bridge from the package: runs the bridge program that the install
// built, with the same arguments, and ends as it ends. The install builds it
// only where libnats is installed; without it, this says so.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, '..', 'build');
const bridge = path.join(buildDir, 'bin', 'orvane-bridge');
if (!fs.existsSync(bridge)) {
  const built = fs.existsSync(path.join(buildDir, 'bin', 'orvane-broker'));
  console.error(built
    ? `orvane-bridge: not built here (${bridge} is missing): the build found no libnats. ` +
      'Install it (Debian: sudo apt-get install libnats-dev), then run `npm rebuild ' +
      'vantix-orvane-native` (or `npm run build` in the package folder).'
    : `orvane-bridge: ${bridge} is missing: the package is not built (npm run build).`);
  process.exit(1);
}
const child = spawn(bridge, process.argv.slice(2), { stdio: 'inherit' });
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
child.on('error', (error) => {
  console.error(`orvane-bridge: cannot run ${error.path}: ${error.message}`);
  process.exitCode = 1;
});
child.on('exit', (code, signal) => {
  process.exitCode = code ?? (signal ? 1 : 0);
});
