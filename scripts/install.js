#!/usr/bin/env node
'use strict';
// Builds the native module on `npm install` (and `npm run build`): the
// project's CMake build of the middleware library, orvane-broker,
// orvane-bridge where libnats is installed, and the module only (and the
// sample schema of the examples), against the headers of the Node.js that
// runs this script.
// Before anything is configured it checks the build's prerequisites and
// names the Debian packages of those that are missing.
// A fresh build happens in a scratch tree, of which build/ keeps only what
// runs (scripts/runtime-files.js); an existing build/ tree, a developer's,
// is built in place. A packed package brings a prebuilt module, used where
// it fits (scripts/install-prebuilt.js) instead of building.
//
//   node scripts/install.js           check, then build into build/
//   node scripts/install.js --check   only check
//
// ORVANE_BUILD_JOBS sets the number of parallel compile jobs (default: the
// number of processors, at most 8).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { copyRuntimeFiles } = require('./runtime-files');
const { installPrebuilt } = require('./install-prebuilt');
const { nodeIncludeDir, nodeAddonApiDir, nodeCmakeOptions } = require('./node-build-inputs');

const root = path.resolve(__dirname, '..');
const includeDirs = ['/usr/include', '/usr/local/include'];

// What the build needs, each with the Debian package that brings it.
const prerequisites = [
  { what: 'cmake', package: 'cmake', found: () => onPath('cmake') },
  { what: 'a C++ compiler (g++)', package: 'g++', found: () => onPath('g++') || onPath('c++') },
  { what: 'make', package: 'make', found: () => onPath('make') },
  { what: 'the FlatBuffers compiler (flatc)', package: 'flatbuffers-compiler', found: () => onPath('flatc') },
  { what: 'Asio headers (asio.hpp)', package: 'libasio-dev', found: () => hasHeader('asio.hpp') },
  { what: 'OpenSSL headers (openssl/ssl.h)', package: 'libssl-dev', found: () => hasHeader('openssl/ssl.h') },
  {
    what: 'FlatBuffers headers (flatbuffers/flatbuffers.h)',
    package: 'libflatbuffers-dev',
    found: () => hasHeader('flatbuffers/flatbuffers.h'),
  },
  {
    what: 'nlohmann JSON headers (nlohmann/json.hpp)',
    package: 'nlohmann-json3-dev',
    found: () => hasHeader('nlohmann/json.hpp'),
  },
  {
    what: `Node.js headers (include/node/node_api.h of the Node.js at ${process.execPath})`,
    package: 'libnode-dev',
    found: () => nodeIncludeDir() !== null,
  },
];

function onPath(command) {
  return (process.env.PATH || '').split(path.delimiter).some((dir) => {
    try {
      fs.accessSync(path.join(dir, command), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

function hasHeader(header) {
  return includeDirs.some((dir) => fs.existsSync(path.join(dir, header)));
}

function missingPrerequisites() {
  return prerequisites.filter((p) => !p.found());
}

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    console.error(`vantix-orvane-native: \`${command} ${args.join(' ')}\` failed (exit ${result.status ?? result.signal})`);
    // Leaves through main's finally blocks, which remove the scratch tree.
    process.exitCode = 1;
    throw new BuildFailed();
  }
}

class BuildFailed extends Error {}

// The checkout's own dependencies, without the developers' ones and without
// running this script again; npm's settings (--prefer-offline, a registry)
// come along in its environment.
function installDependenciesHere() {
  const npm = process.env.npm_execpath;
  if (!npm) return;
  console.log(`vantix-orvane-native: installing the dependencies of ${root}`);
  run(process.execPath, [npm, 'install', '--omit=dev', '--ignore-scripts', '--no-audit', '--no-fund', '--no-save']);
}

// The bridge is built only where CMake found the NATS C client.
function buildsTheBridge(buildDir) {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  return /^LIBNATS_FOUND:INTERNAL=1$/m.test(cache);
}

function targetsOf(buildDir) {
  const targets = ['vantix_orvane_native', 'orvane-broker', 'orvane_samples'];
  if (buildsTheBridge(buildDir)) targets.push('orvane-bridge');
  else console.log(`vantix-orvane-native: no libnats (Debian package libnats-dev): orvane-bridge is not built`);
  return ['--target', ...targets];
}

function main() {
  const checkOnly = process.argv.includes('--check');
  const checkout = fs.existsSync(path.join(root, '.git'));
  const installing = process.env.npm_lifecycle_event === 'install';
  // A developer's `npm install` in the repository: scripts/setup.sh builds
  // everything, tests included; `npm run build` still builds here.
  if (!checkOnly && installing && checkout && path.resolve(process.env.INIT_CWD ?? root) === root) {
    console.log('vantix-orvane-native: a checkout; build with scripts/setup.sh or `npm run build`');
    return;
  }
  if (!checkOnly && installPrebuilt(root)) return;
  // `npm install <checkout>` links the folder without installing its
  // dependencies, which the build and the module need there.
  if (!checkOnly && checkout && nodeAddonApiDir(root) === null) installDependenciesHere();
  const missing = missingPrerequisites();
  if (missing.length > 0) {
    console.error('vantix-orvane-native: cannot build the native module; missing:');
    for (const p of missing) console.error(`  - ${p.what}: Debian package ${p.package}`);
    console.error(`Install them with:\n  sudo apt-get install ${[...new Set(missing.map((p) => p.package))].join(' ')}`);
    console.error('then run `npm rebuild vantix-orvane-native` (or `npm run build` in the package folder).');
    process.exit(1);
  }
  if (checkOnly) return;

  const jobs = process.env.ORVANE_BUILD_JOBS || String(Math.min(os.availableParallelism?.() ?? os.cpus().length, 8));
  const buildDir = path.join(root, 'build');
  if (fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
    run('cmake', ['--build', buildDir, '-j', jobs, ...targetsOf(buildDir)]);
    return;
  }
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'vantix-orvane-native-build-'));
  try {
    run('cmake', ['-S', '.', '-B', tree, '-DCMAKE_BUILD_TYPE=Release', '-DORVANE_BUILD_TESTS=OFF',
      '-DORVANE_BUILD_BENCH=OFF', ...nodeCmakeOptions(root)]);
    run('cmake', ['--build', tree, '-j', jobs, ...targetsOf(tree)]);
    fs.rmSync(buildDir, { recursive: true, force: true });
    copyRuntimeFiles(tree, buildDir);
  } finally {
    fs.rmSync(tree, { recursive: true, force: true });
  }
}

try {
  main();
} catch (error) {
  if (!(error instanceof BuildFailed)) throw error;
}
