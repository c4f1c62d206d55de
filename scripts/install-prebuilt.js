'use strict';
// Installs the module that was built when the package was packed, where it
// fits: the same platform and processor, a Node.js with the Node-API version
// it needs, and the runtime libraries it links (checked by loading it and
// running the broker). Anything else, or `npm install --build-from-source`,
// leaves the build from source to scripts/install.js. The prebuilt bridge
// needs libnats besides: where it does not run, the module is installed
// without it, and bin/orvane-bridge.js says why.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { bridgeFile, nodeApiVersion, prebuiltDir } = require('./runtime-files');

// Why the prebuilt module cannot serve, or null when it loads from build/.
function reasonItDoesNotFit(buildDir) {
  const modulePath = path.join(buildDir, 'lib', 'vantix-orvane-native.node');
  const loaded = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(modulePath)})`], { encoding: 'utf8' });
  if (loaded.status !== 0) {
    const error = loaded.stderr.trim();
    return `it does not load: ${error.split('\n').find((line) => /Error/.test(line)) ?? error}`;
  }
  const broker = spawnSync(path.join(buildDir, 'bin', 'orvane-broker'), ['--version'], { encoding: 'utf8' });
  if (broker.status !== 0) return `its broker does not run: ${broker.error?.message ?? broker.stderr.trim()}`;
  return null;
}

// Why the prebuilt bridge in build/ cannot run here, or null when it runs
// (or the package was packed without one).
function reasonTheBridgeDoesNotRun(buildDir) {
  const bridge = path.join(buildDir, bridgeFile);
  if (!fs.existsSync(bridge)) return null;
  const ran = spawnSync(bridge, ['--version'], { encoding: 'utf8' });
  if (ran.status === 0) return null;
  return ran.error?.message ?? ran.stderr.trim().split('\n')[0];
}

// True when build/ now holds the prebuilt module; either way, prebuilds/ is gone.
function installPrebuilt(packageDir) {
  const prebuilds = path.join(packageDir, 'prebuilds');
  const prebuilt = prebuiltDir(packageDir);
  const buildDir = path.join(packageDir, 'build');
  const say = (text) => console.log(`vantix-orvane-native: ${text}`);
  try {
    if (!fs.existsSync(prebuilt)) {
      if (fs.existsSync(prebuilds)) say(`no prebuilt module for ${process.platform}-${process.arch}; building from source`);
      return false;
    }
    if (process.env.npm_config_build_from_source === 'true') {
      say('building from source, as asked (--build-from-source)');
      return false;
    }
    if (Number(process.versions.napi) < nodeApiVersion) {
      say(`this Node.js has Node-API ${process.versions.napi}, the prebuilt module needs ${nodeApiVersion}; ` +
        'building from source');
      return false;
    }
    fs.rmSync(buildDir, { recursive: true, force: true });
    fs.renameSync(prebuilt, buildDir);
    const reason = reasonItDoesNotFit(buildDir);
    if (reason !== null) {
      fs.rmSync(buildDir, { recursive: true, force: true });
      say(`the prebuilt module for ${process.platform}-${process.arch} does not fit, ${reason}; building from source`);
      return false;
    }
    const bridgeReason = reasonTheBridgeDoesNotRun(buildDir);
    if (bridgeReason !== null) {
      fs.rmSync(path.join(buildDir, bridgeFile));
      say(`the prebuilt orvane-bridge does not run here (${bridgeReason}); installed without it: ` +
        'install libnats (Debian package libnats-dev), then `npm rebuild vantix-orvane-native`');
    }
    say(`installed the prebuilt module for ${process.platform}-${process.arch}`);
    return true;
  } finally {
    fs.rmSync(prebuilds, { recursive: true, force: true });
  }
}

module.exports = { installPrebuilt };
