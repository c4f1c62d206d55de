#!/usr/bin/env node
'use strict';
// orvane-bridge from the package: runs the bridge program that the install
// built, with the same arguments, and ends as it ends.
const { spawn } = require('node:child_process');
const path = require('node:path');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(__dirname, '..', 'build');
const child = spawn(path.join(buildDir, 'bin', 'orvane-bridge'), process.argv.slice(2), { stdio: 'inherit' });
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
child.on('error', (error) => {
  console.error(`orvane-bridge: cannot run ${error.path}: ${error.message} (was the package built? npm run build)`);
  process.exitCode = 1;
});
child.on('exit', (code, signal) => {
  process.exitCode = code ?? (signal ? 1 : 0);
});
