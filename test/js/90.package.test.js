'use strict';
// The npm package as a user gets it: packed, installed from the tarball
// into a folder outside the checkout (with the prebuilt module, or building
// it), and required by name from a script there that reads a node; the
// README's install lines run as written. Also what the tarball holds and
// what the install says when a build tool is missing.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const rootDir = path.resolve(__dirname, '..', '..');
const { version } = require('../../package.json');

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 600000, ...options });
  if (result.error) throw result.error;
  return result;
}

// The pictures the README shows, which the package's README needs beside it.
function readmePictures() {
  const readme = fs.readFileSync(path.join(rootDir, 'README.md'), 'utf8');
  return [...readme.matchAll(/!\[[^\]]*\]\(([^)\s]+)\)/g)].map((m) => m[1]).filter((p) => !/^[a-z]+:/.test(p));
}

// The bridge is built where libnats is installed, as it is where the tests run.
const natsClientHere = run('pkg-config', ['--exists', 'libnats']).status === 0;

// What an installed package runs, and nothing of the build tree it came from.
const runtimeFilesWithoutBridge = ['bin/orvane-broker', 'generated/samples/drive.bfbs', 'generated/samples/drive.bin',
  'lib/libcomm_orvane.so', 'lib/vantix-orvane-native.node'];
const runtimeFiles = natsClientHere ? ['bin/orvane-bridge', ...runtimeFilesWithoutBridge] : runtimeFilesWithoutBridge;

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

function assertKeepsOnlyWhatRuns(installed, expected = runtimeFiles) {
  assert.deepEqual(filesUnder(path.join(installed, 'build')), expected);
  const elf = run('readelf', ['-d', path.join(installed, 'build', 'lib', 'vantix-orvane-native.node')]);
  assert.equal(elf.status, 0, elf.stderr);
  const runpath = elf.stdout.match(/\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]/);
  assert.equal(runpath?.[1], '$ORIGIN', elf.stdout);
}

// What a user of the installed package does: reads a node through the
// broker it brings, type-checks against its declarations, runs its examples
// and its two commands.
function assertWorksThere(app, installed) {
  fs.writeFileSync(path.join(app, 'read-a-node.js'), `
    const { spawn } = require('node:child_process');
    const path = require('node:path');
    const { OrvaneSystem, ResultCode, resultCodeName } = require('vantix-orvane-native');
    const packageDir = path.dirname(require.resolve('vantix-orvane-native/package.json'));
    (async () => {
      const ipcPath = process.argv[2];
      const broker = spawn(path.join(packageDir, 'build/bin/orvane-broker'), ['--ipc', ipcPath, '--memory', 'app/**']);
      await new Promise((resolve) => broker.stdout.once('data', resolve));
      const system = new OrvaneSystem(ipcPath);
      await system.start(false);
      const client = await system.createClient('ipc://');
      await client.create('app/level', 4.25, 'double');
      const read = await client.read('app/level');
      console.log(JSON.stringify(read), resultCodeName(ResultCode.OV_OK));
      await system.stop();
      broker.kill('SIGTERM');
    })();
  `);
  const ipcPath = fs.mkdtempSync(path.join(app, 'ipc-'));
  const script = run(process.execPath, ['read-a-node.js', ipcPath], { cwd: app, timeout: 60000 });
  assert.equal(script.status, 0, script.stderr);
  assert.equal(script.stdout, '{"value":4.25,"type":"double"} OV_OK\n');

  // The declarations resolve from the installed package as a TypeScript user's would.
  fs.writeFileSync(path.join(app, 'check.ts'), `
    import { OrvaneSystem, ResultCode, schemas, TypedValue } from 'vantix-orvane-native';
    async function main(): Promise<number> {
      const system = new OrvaneSystem('/tmp/x');
      const client = await system.createClient('ipc://');
      const read: TypedValue = await client.read('a');
      schemas.NodeMetadata.read(await client.readMetadata('a')).references.map((r) => r.role);
      return read.type === 'double' ? read.value + ResultCode.OV_OK : 0;
    }
    void main;
  `);
  const tsc = path.join(rootDir, 'node_modules', 'typescript', 'bin', 'tsc');
  if (fs.existsSync(tsc)) {
    const typeCheck = run(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2020', '--module', 'commonjs',
      '--moduleResolution', 'node', '--typeRoots', path.join(rootDir, 'node_modules', '@types'), 'check.ts'], { cwd: app });
    assert.equal(typeCheck.status, 0, typeCheck.stdout + typeCheck.stderr);
  }

  // The examples run from where the package is installed, the JSON one on the sample schema the install built.
  for (const example of ['main.js', 'json.js']) {
    const ran = run(process.execPath, [path.join(installed, 'examples', example)], { cwd: app, timeout: 60000 });
    assert.equal(ran.status, 0, `${example}: ${ran.stderr}`);
    assert.match(ran.stdout, /\nstopped\n$/, example);
  }

  const bin = (name, args) => run(path.join(app, 'node_modules', '.bin', name), args, { cwd: app, timeout: 30000 });
  assert.equal(bin('orvane', ['--version']).stdout, `orvane ${version}\n`);
  assert.equal(bin('orvane-broker', ['--version']).stdout, `orvane-broker ${version}\n`);
  const bridge = bin('orvane-bridge', ['--version']);
  if (natsClientHere) assert.match(bridge.stdout, new RegExp(`^orvane-bridge ${version} \\(NATS C client `), bridge.stderr);
  else assertSaysTheBridgeNeedsLibnats(bridge);
}

function assertSaysTheBridgeNeedsLibnats(ran) {
  assert.equal(ran.status, 1);
  assert.match(ran.stderr, /orvane-bridge: not built here .*no libnats.*libnats-dev.*npm rebuild vantix-orvane-native/);
}

// npm's own script, so that npm runs on a PATH without the build tools.
function npmCli() {
  return fs.realpathSync(path.join(path.dirname(process.execPath), 'npm'));
}

// A PATH of node and the shell npm runs scripts with: no cmake, compiler, make or flatc.
function pathWithoutBuildTools(parent) {
  const bare = fs.mkdtempSync(path.join(parent, 'bare-path-'));
  fs.symlinkSync(process.execPath, path.join(bare, 'node'));
  fs.symlinkSync('/bin/sh', path.join(bare, 'sh'));
  return bare;
}

// One packed tarball serves every case of this file.
let work;
let tarball;
let files;
before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-package-'));
  const pack = run('npm', ['pack', '--json', '--pack-destination', work], { cwd: rootDir });
  assert.equal(pack.status, 0, pack.stderr);
  const [info] = JSON.parse(pack.stdout);
  tarball = path.join(work, info.filename);
  files = info.files.map((f) => f.path);
});
after(() => fs.rmSync(work, { recursive: true, force: true }));

describe('the packed package', { timeout: 900000 }, () => {

  test('holds what a user needs and nothing of the tests, benchmarks or CI', () => {
    for (const needed of ['package.json', 'index.js', 'index.d.ts', 'README.md', 'CMakeLists.txt', 'bin/orvane.js',
      'bin/orvane-broker.js', 'bin/orvane-bridge.js', 'scripts/install.js', 'lib/schemas.js',
      'lib/generated/node_metadata_generated.js',
      'src/addon/module.cc', 'src/schemas/node_metadata.fbs', 'comm_orvane/CMakeLists.txt', 'examples/main.js',
      ...readmePictures(), ...runtimeFiles.map((f) => `prebuilds/${process.platform}-${process.arch}/${f}`)]) {
      assert.ok(files.includes(needed), needed);
    }
    const unwanted = files.filter((f) => /^(test|bench|\.ci|build|node_modules)\//.test(f) || /^scripts\/(test|setup)\.sh$/.test(f));
    assert.deepEqual(unwanted, []);
  });

  // npm as a user runs it, on the packages in npm's cache.
  function npmInstall(app, args, env = {}) {
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true }));
    const install = run(process.execPath, [npmCli(), 'install', '--no-audit', '--no-fund', '--prefer-offline',
      '--foreground-scripts', ...args], { cwd: app, env: { ...process.env, ORVANE_BUILD_JOBS: '4', ...env } });
    assert.equal(install.status, 0, install.stdout + install.stderr);
    return install;
  }

  const installs = [
    {
      name: 'without a compiler on its PATH, with the module built when the package was packed',
      args: () => [tarball],
      env: () => ({ PATH: pathWithoutBuildTools(work) }),
      output: /installed the prebuilt module for linux-x64/,
      fits: process.platform === 'linux' && process.arch === 'x64',
    },
    {
      name: 'with --build-from-source, building the module',
      args: () => ['--build-from-source', tarball],
      env: () => ({}),
      output: /Built target vantix_orvane_native/,
      fits: true,
    },
  ];
  for (const [index, { name, args, env, output, fits }] of installs.entries()) {
    test(`installs into a fresh folder ${name}, and works there by name`, (t) => {
      if (process.env.ORVANE_BUILD_DIR) return t.skip('the install has its own module; it is tested on the plain build');
      if (!fits) return t.skip(`no prebuilt module for ${process.platform}-${process.arch}`);
      const app = path.join(work, `app-${index}`);
      const install = npmInstall(app, args(), env());
      assert.match(install.stdout + install.stderr, output);
      const installed = path.join(app, 'node_modules', 'vantix-orvane-native');
      assertKeepsOnlyWhatRuns(installed);
      assert.equal(fs.existsSync(path.join(installed, 'prebuilds')), false, 'the prebuilt modules, once installed');
      assertWorksThere(app, installed);
    });
  }

  // The tarball again, with one prebuilt file of this machine's kind spoilt; null without prebuilt files.
  function tarballWithBrokenPrebuilt(file) {
    const unpacked = fs.mkdtempSync(path.join(work, 'unpacked-'));
    assert.equal(run('tar', ['-xzf', tarball, '-C', unpacked]).status, 0);
    const prebuilt = path.join(unpacked, 'package', 'prebuilds', `${process.platform}-${process.arch}`);
    if (!fs.existsSync(path.join(prebuilt, file))) return null;
    fs.writeFileSync(path.join(prebuilt, file), 'not a program');
    const broken = path.join(unpacked, `broken-${path.basename(file)}.tgz`);
    assert.equal(run('tar', ['-czf', broken, '-C', unpacked, 'package']).status, 0);
    return broken;
  }

  test('installs the prebuilt module without its bridge where the bridge does not run, and the bridge says why', (t) => {
    if (process.env.ORVANE_BUILD_DIR) return t.skip('the install has its own module; it is tested on the plain build');
    const broken = tarballWithBrokenPrebuilt('bin/orvane-bridge');
    if (broken === null) return t.skip('no prebuilt bridge here');
    const app = path.join(work, 'app-broken-bridge');
    const install = npmInstall(app, [broken], { PATH: pathWithoutBuildTools(work) });
    const output = install.stdout + install.stderr;
    assert.match(output, /the prebuilt orvane-bridge does not run here \(.+\); installed without it: install libnats/);
    assert.match(output, /installed the prebuilt module for/);
    const installed = path.join(app, 'node_modules', 'vantix-orvane-native');
    assertKeepsOnlyWhatRuns(installed, runtimeFilesWithoutBridge);
    assertSaysTheBridgeNeedsLibnats(run(path.join(app, 'node_modules', '.bin', 'orvane-bridge'), ['--version'], { cwd: app }));
  });

  test('builds from source when the prebuilt module does not load there, and says why', (t) => {
    const broken = tarballWithBrokenPrebuilt('lib/vantix-orvane-native.node');
    if (broken === null) return t.skip(`no prebuilt module for ${process.platform}-${process.arch}`);
    // Without build tools the build from source then stops at once, naming them.
    const app = path.join(work, 'app-broken-prebuilt');
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true }));
    const install = run(process.execPath, [npmCli(), 'install', '--no-audit', '--no-fund', '--prefer-offline',
      '--foreground-scripts', broken], { cwd: app, env: { ...process.env, PATH: pathWithoutBuildTools(work) } });
    assert.notEqual(install.status, 0);
    const output = install.stdout + install.stderr;
    assert.match(output, new RegExp(`the prebuilt module for ${process.platform}-${process.arch} does not fit, ` +
      'it does not load: .*; building from source'));
    assert.match(output, /cannot build the native module; missing:/);
  });
});

// The shell lines of the README's Install section.
function readmeInstallLines() {
  const readme = fs.readFileSync(path.join(rootDir, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('\n## Install\n'), readme.indexOf('\n## ', readme.indexOf('\n## Install\n') + 1));
  const [, block] = section.match(/```sh\n([\s\S]*?)```/);
  return block.split('\n').map((line) => line.replace(/\s+#.*$/, '').trim()).filter(Boolean);
}

// A git clone of the checkout as it is now, uncommitted changes included.
function cloneOfTheCheckout(parent) {
  const source = path.join(parent, 'source');
  const listed = run('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], { cwd: rootDir });
  for (const file of listed.stdout.split('\0').filter((f) => f && fs.existsSync(path.join(rootDir, f)))) {
    fs.mkdirSync(path.dirname(path.join(source, file)), { recursive: true });
    fs.copyFileSync(path.join(rootDir, file), path.join(source, file));
  }
  const git = (args, cwd) => assert.equal(run('git', args, { cwd }).status, 0, args.join(' '));
  git(['init', '-q'], source);
  git(['add', '-A'], source);
  git(['-c', 'user.name=test', '-c', 'user.email=test@localhost', 'commit', '-q', '-m', 'snapshot'], source);
  git(['clone', '-q', source, path.join(parent, 'clone')], parent);
  return path.join(parent, 'clone');
}

describe('the README\'s install lines', { timeout: 900000 }, () => {
  const lines = readmeInstallLines();

  test('the apt line installs beside the Node.js that runs the tests', (t) => {
    const apt = lines.find((line) => line.startsWith('sudo apt-get install '));
    assert.ok(apt, lines.join('\n'));
    if (!fs.existsSync('/usr/bin/apt-get')) return t.skip('no apt-get here');
    const simulated = run('apt-get', ['install', '--simulate', ...apt.split(/\s+/).slice(3)]);
    assert.equal(simulated.status, 0, simulated.stdout + simulated.stderr);
  });

  const installLines = lines.filter((line) => line.startsWith('npm install '));
  test('there is an npm line for the tarball and one for a checkout', () => {
    assert.deepEqual(installLines.map((line) => /\.tgz$/.test(line)), [true, false]);
  });
  for (const [index, line] of installLines.entries()) {
    test(`\`${line}\` installs a package that works`, (t) => {
      if (process.env.ORVANE_BUILD_DIR) return t.skip('the install has its own module; it is tested on the plain build');
      const source = /\.tgz$/.test(line) ? tarball : cloneOfTheCheckout(path.join(work, `checkout-${index}`));
      const app = path.join(work, `readme-app-${index}`);
      fs.mkdirSync(app);
      fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true }));
      const install = run('sh', ['-c', line.replace(/\S+$/, `'${source}'`)], {
        cwd: app,
        env: { ...process.env, ORVANE_BUILD_JOBS: '4', npm_config_prefer_offline: 'true', npm_config_audit: 'false',
          npm_config_fund: 'false' },
      });
      assert.equal(install.status, 0, install.stdout + install.stderr);
      const installed = fs.realpathSync(path.join(app, 'node_modules', 'vantix-orvane-native'));
      assertKeepsOnlyWhatRuns(installed);
      assertWorksThere(app, installed);
    });
  }
});

describe('the install script', () => {
  test('names the Debian packages of the build tools it cannot find, and builds nothing', () => {
    const bare = pathWithoutBuildTools(os.tmpdir());
    try {
      const check = run(path.join(bare, 'node'), [path.join(rootDir, 'scripts', 'install.js')], {
        cwd: rootDir,
        env: { PATH: bare, npm_lifecycle_event: 'build' },
      });
      assert.equal(check.status, 1);
      assert.match(check.stderr, /cannot build the native module; missing:/);
      for (const pkg of ['cmake', 'g\\+\\+', 'make', 'flatbuffers-compiler']) {
        assert.match(check.stderr, new RegExp(`: Debian package ${pkg}\\n`), pkg);
      }
      assert.match(check.stderr, /sudo apt-get install cmake g\+\+ make flatbuffers-compiler\n/);
      assert.doesNotMatch(check.stderr, /libasio-dev|libssl-dev|libflatbuffers-dev|libnode-dev/, 'headers that are there');
    } finally {
      fs.rmSync(bare, { recursive: true, force: true });
    }
  });
});
