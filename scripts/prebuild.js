#!/usr/bin/env node
'use strict';
// Puts a prebuilt module into the package when it is packed: `npm pack`
// (prepack) builds build/ as `npm run build` does (in place when it is a
// developer's tree) and copies what runs into prebuilds/<platform>-<arch>/;
// postpack removes it again, so that the checkout never keeps a stale one.
//
//   node scripts/prebuild.js          build and copy
//   node scripts/prebuild.js --clean  remove prebuilds/

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { copyRuntimeFiles, prebuiltDir } = require('./runtime-files');

const root = path.resolve(__dirname, '..');
fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
if (!process.argv.includes('--clean')) {
  const build = spawnSync(process.execPath, [path.join(__dirname, 'install.js')], {
    cwd: root,
    // On stderr: `npm pack --json` prints its answer on stdout.
    stdio: ['ignore', 2, 2],
    env: { ...process.env, npm_lifecycle_event: 'build' },
  });
  if (build.status !== 0) process.exit(build.status ?? 1);
  copyRuntimeFiles(path.join(root, 'build'), prebuiltDir(root));
}
