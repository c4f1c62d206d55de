'use strict';
// The orvane explorer and orvane-broker's own command line, run as a user
// runs them, against a broker with a memory provider; output and exit
// status checked.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Writable } = require('node:stream');

const { startBroker, connect, rootDir, brokerProgram } = require('./fixtures/broker');
const { bounded } = require('./fixtures/provider-client');
const { startPeer } = require('./fixtures/tcp-broker');
const { main } = require('../../lib/cli/main');
const { version } = require('../../package.json');

const orvane = path.join(rootDir, 'bin', 'orvane.js');

// Resolves once `check()` holds, or after `ms` (the assertions that follow then say what is missing).
async function settle(check, ms = 5000) {
  for (const until = Date.now() + ms; !check() && Date.now() < until;) await new Promise((r) => setTimeout(r, 20));
}

function run(args, env = {}, input = undefined) {
  const result = spawnSync(process.execPath, [orvane, ...args], {
    encoding: 'utf8', timeout: 30000, input, env: { ...process.env, ...env },
  });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

describe('orvane', () => {
  let broker;
  let connection;
  const cli = (...args) => run(['--ipc', broker.ipcPath, ...args]);

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    connection = await connect(broker.ipcPath);
    const { client } = connection;
    await client.create('mem/plant/temp', 21.5, 'double');
    await client.create('mem/plant/name', 'boiler', 'string');
    await client.create('mem/plant/line/curve', [1, 2, 3], 'arint32');
    await client.create('mem/plant/line/count', 7n, 'uint64');
  });
  after(async () => {
    await connection?.system.stop();
    await broker?.stop();
  });

  test('browse, tree, read, write and meta print what the broker holds', () => {
    const cases = [
      [['browse', 'mem/plant'], 'line\nname\ntemp\n'],
      [['browse', ''], 'mem\n'],
      [['tree', 'mem'], 'plant\n  line\n    count\n    curve\n  name\n  temp\n'],
      [['tree', 'mem', '--depth', '2'], 'plant\n  line\n  name\n  temp\n'],
      [['read', 'mem/plant/temp'], '21.5 (double)\n'],
      [['read', 'mem/plant/name'], 'boiler (string)\n'],
      [['read', 'mem/plant/line/curve'], '[1, 2, 3] (arint32)\n'],
      [['read', 'mem/plant/line/count'], '7 (uint64)\n'],
      [['write', 'mem/plant/temp', '23.25', '--type', 'double'], 'OV_OK\n'],
      [['read', 'mem/plant/temp'], '23.25 (double)\n'],
      [['write', 'mem/plant/line/curve', '[4, 5]', '--type', 'arint32'], 'OV_OK\n'],
      [['read', 'mem/plant/line/curve'], '[4, 5] (arint32)\n'],
      [['write', 'mem/plant/line/count', '18446744073709551615', '--type', 'uint64'], 'OV_OK\n'],
      [['read', 'mem/plant/line/count'], '18446744073709551615 (uint64)\n'],
      [['write', 'mem/plant/name', 'boiler room', '--type', 'string'], 'OV_OK\n'],
      [['read', 'mem/plant/name'], 'boiler room (string)\n'],
    ];
    for (const [args, stdout] of cases) {
      const result = cli(...args);
      assert.deepEqual(result, { status: 0, stdout, stderr: '' }, args.join(' '));
    }
    const meta = cli('meta', 'mem/plant/temp');
    assert.equal(meta.status, 0, meta.stderr);
    assert.match(meta.stdout, /^operations:\n {2}read: true\n {2}write: true\n/m);
    assert.match(meta.stdout, /^displayName: temp$/m);
  });

  test('errors name the problem and exit non-zero, before anything is written', () => {
    const cases = [
      [['write', 'mem/plant/temp', '1', '--type', 'dobule'], 2, /unknown type name 'dobule'; one of: bool8, /],
      [['write', 'mem/plant/temp', 'warm', '--type', 'double'], 2, /'warm' is not a number \(double\)/],
      [['write', 'mem/plant/line/curve', '[1, 300]', '--type', 'arint8'], 2, /300 is out of range for int8/],
      [['read', 'mem/plant/missing'], 1, /read 'mem\/plant\/missing': OV_INVALID_ADDRESS \(no node at this address\)/],
      [['read', 'nowhere/x'], 1, /OV_INVALID_ADDRESS/],
      [['write', 'mem/plant/temp', 'hot', '--type', 'int32'], 2, /'hot' is not a number/],
      [['frobnicate', 'x'], 2, /unknown command: frobnicate/],
      [['read'], 2, /read takes 1 argument\(s\), got 0/],
      [['read', 'a', '--bogus'], 2, /unknown option: --bogus/],
      [['tree', '--depth', 'deep'], 2, /--depth needs a whole number/],
    ];
    for (const [args, status, stderr] of cases) {
      const result = cli(...args);
      assert.equal(result.status, status, `${args.join(' ')}: ${result.stderr}`);
      assert.match(result.stderr, stderr, args.join(' '));
      assert.equal(result.stdout, '', args.join(' '));
    }
    assert.deepEqual(cli('read', 'mem/plant/temp').stdout, '23.25 (double)\n', 'the refused writes changed nothing');
  });

  test('create and remove make and drop nodes from the shell', () => {
    const cases = [
      [['create', 'mem/made/count', '5', '--type', 'int32'], 0, 'OV_OK\n', ''],
      [['read', 'mem/made/count'], 0, '5 (int32)\n', ''],
      [['create', 'mem/made/label', 'hello'], 0, 'OV_OK\n', ''],
      [['read', 'mem/made/label'], 0, 'hello (string)\n', ''],
      [['create', 'mem/made/count', '6', '--type', 'int32'], 1, '', "orvane: create 'mem/made/count': OV_ALREADY_EXISTS\n"],
      [['remove', 'mem/made/count'], 0, 'OV_OK\n', ''],
      [['read', 'mem/made/count'], 1, '', "orvane: read 'mem/made/count': OV_INVALID_ADDRESS (no node at this address)\n"],
      [['remove', 'mem/made/count'], 1, '', "orvane: remove 'mem/made/count': OV_INVALID_ADDRESS (no node at this address)\n"],
    ];
    for (const [args, status, stdout, stderr] of cases) {
      assert.deepEqual(cli(...args), { status, stdout, stderr }, args.join(' '));
    }
  });

  test('write keeps the type of the node unless --type names one', async () => {
    const { client } = connection;
    await client.create('mem/kept/name', 'boiler', 'string');
    await client.create('mem/kept/count', 7n, 'uint64');
    await client.create('mem/kept/small', 1, 'int8');
    await client.create('mem/kept/level', 0.5, 'double');
    const cases = [
      // [address, value, more arguments, what read prints after it]
      ['mem/kept/name', '42', [], '42 (string)'],
      ['mem/kept/count', '18446744073709551615', [], '18446744073709551615 (uint64)'],
      ['mem/kept/small', '-3', [], '-3 (int8)'],
      ['mem/kept/level', '2', [], '2 (double)'],
      ['mem/kept/level', 'NaN', [], 'NaN (double)'],
      ['mem/kept/level', '-Infinity', [], '-Infinity (double)'],
      ['mem/kept/level', 'Infinity', ['--type', 'float'], 'Infinity (float)'],
      ['mem/kept/name', '12', ['--type', 'int32'], '12 (int32)'],
    ];
    for (const [address, value, args, shown] of cases) {
      const what = `write ${address} ${value} ${args.join(' ')}`;
      assert.deepEqual(cli('write', address, value, ...args), { status: 0, stdout: 'OV_OK\n', stderr: '' }, what);
      assert.equal(cli('read', address).stdout, `${shown}\n`, what);
    }
    // The node's own type decides what a value must be.
    const refused = cli('write', 'mem/kept/small', '2.5');
    assert.equal(refused.status, 2);
    assert.match(refused.stderr, /'2\.5' is not a whole number \(int8\)/);
    assert.equal(cli('read', 'mem/kept/small').stdout, '-3 (int8)\n');
  });

  test('a value is checked before anything connects', () => {
    const cases = [
      [['write', 'a', '3.9', '--type', 'int32'], /'3\.9' is not a whole number \(int32\)/],
      [['write', 'a', 'Infinity', '--type', 'uint16'], /'Infinity' is not a whole number \(uint16\)/],
      [['write', 'a', 'NaN', '--type', 'int64'], /'NaN' is not an integer \(int64\)/],
      [['write', 'a', '1.5', '--type', 'uint64'], /'1\.5' is not an integer \(uint64\)/],
      [['write', 'a', 'nan', '--type', 'double'], /'nan' is not a number \(double\)/],
      [['create', 'a', '2.5', '--type', 'int8'], /'2\.5' is not a whole number \(int8\)/],
      [['create', 'a', '[1, 2.5]', '--type', 'arint8'], /'2\.5' is not a whole number \(int8\)/],
    ];
    for (const [args, stderr] of cases) {
      // No broker there: a value refused before connecting says what is wrong with it.
      const result = run(['--ipc', '/nonexistent/orvane', ...args]);
      assert.equal(result.status, 2, `${args.join(' ')}: ${result.stderr}`);
      assert.match(result.stderr, stderr, args.join(' '));
    }
  });

  test('a bad command line is named in one line, with a pointer to --help', () => {
    for (const args of [['read'], ['read', 'a', '--bogus'], ['frobnicate'], [], ['tree', '--depth', 'deep']]) {
      const result = run(args);
      assert.equal(result.status, 2, args.join(' '));
      const lines = result.stderr.split('\n');
      assert.equal(lines.length, 3, result.stderr);
      assert.match(lines[0], /^orvane: \S/);
      assert.equal(lines[1], "Try 'orvane --help' for the commands and options.");
    }
  });

  test('read --json prints one JSON object per node, exact for 64-bit integers', async () => {
    const { client } = connection;
    await client.create('mem/js/big', 18446744073709551615n, 'uint64');
    await client.create('mem/js/neg', -9007199254740993n, 'int64');
    await client.create('mem/js/curve', [1, 2, 3], 'arint32');
    await client.create('mem/js/bytes', Buffer.from([1, 2, 255]), 'raw');
    await client.create('mem/js/when', new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)), 'timestamp');
    await client.create('mem/js/text', 'a "quoted" line', 'string');
    await client.create('mem/js/off', Number.NaN, 'double');
    const cases = [
      ['mem/js/big', '{"address":"mem/js/big","type":"uint64","value":18446744073709551615}'],
      ['mem/js/neg', '{"address":"mem/js/neg","type":"int64","value":-9007199254740993}'],
      ['mem/js/curve', '{"address":"mem/js/curve","type":"arint32","value":[1,2,3]}'],
      ['mem/js/bytes', '{"address":"mem/js/bytes","type":"raw","value":"AQL/"}'],
      ['mem/js/when', '{"address":"mem/js/when","type":"timestamp","value":"2026-01-02T03:04:05.006Z"}'],
      ['mem/js/text', '{"address":"mem/js/text","type":"string","value":"a \\"quoted\\" line"}'],
      ['mem/js/off', '{"address":"mem/js/off","type":"double","value":"NaN"}'],
    ];
    for (const [address, line] of cases) {
      assert.deepEqual(cli('read', address, '--json'), { status: 0, stdout: `${line}\n`, stderr: '' }, address);
    }
  });

  test('a broker that is not running is named as such, by its directory or the default one', (t) => {
    const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-cli-nobroker-'));
    t.after(() => fs.rmSync(empty, { recursive: true, force: true }));
    const hint = '(start one with orvane-broker --ipc DIR, or pass --ipc)';
    const cases = [
      [['--ipc', empty], {}, empty],
      // The default directory: $XDG_RUNTIME_DIR/orvane when that is a usable directory, else /tmp/orvane-<uid>.
      [[], { XDG_RUNTIME_DIR: empty }, path.join(empty, 'orvane')],
      [[], { XDG_RUNTIME_DIR: path.join(empty, 'missing') }, `/tmp/orvane-${process.getuid()}`],
    ];
    for (const [args, env, where] of cases) {
      if (where.startsWith('/tmp/orvane-') && fs.existsSync(path.join(where, 'broker.sock'))) continue;
      const result = run([...args, 'read', 'a/b'], env);
      assert.equal(result.status, 1, JSON.stringify(env));
      assert.equal(result.stderr, `orvane: no broker is running at ${where} ${hint}\n`);
    }
  });

  test('--help and --version', () => {
    const help = run(['--help']);
    assert.equal(help.status, 0);
    for (const command of ['browse', 'tree', 'read', 'write', 'create', 'remove', 'watch', 'meta', 'json']) {
      assert.match(help.stdout, new RegExp(`^ {2}${command} `, 'm'), command);
    }
    assert.deepEqual(run(['--version']), { status: 0, stdout: `orvane ${version}\n`, stderr: '' });
  });

  test('tree shows its progress on a terminal, and only there', async (t) => {
    const { client } = connection;
    const names = Array.from({ length: 450 }, (_, i) => `mem/big/n${String(i).padStart(3, '0')}`);
    await client.bulkCreate(names, names.map(() => 1), names.map(() => 'int32'));
    const capture = (isTTY) => {
      let text = '';
      const stream = new Writable({
        write(chunk, encoding, done) {
          text += chunk;
          done();
        },
      });
      stream.isTTY = isTTY;
      return { stream, text: () => text };
    };
    for (const isTTY of [true, false]) {
      const stdout = capture(false);
      const stderr = capture(isTTY);
      const status = await main(['--ipc', broker.ipcPath, 'tree', 'mem/big'], { stdout: stdout.stream, stderr: stderr.stream });
      assert.equal(status, 0);
      assert.equal(stdout.text().split('\n').length - 1, 450);
      if (isTTY) assert.equal(stderr.text(), '\r200 nodes…\r400 nodes…\r\x1b[K');
      else assert.equal(stderr.text(), '');
    }
  });

  test('json reads a node as JSON and writes one from JSON', () => {
    const read = cli('json', 'mem/plant/temp');
    assert.equal(read.status, 0, read.stderr);
    assert.equal(JSON.parse(read.stdout), 23.25);
    const write = cli('json', 'mem/plant/temp', '--write', '19.5');
    assert.deepEqual(write, { status: 0, stdout: 'OV_OK\n', stderr: '' });
    assert.equal(cli('read', 'mem/plant/temp').stdout, '19.5 (double)\n');
  });

  test('watch prints each change with its time, and stops after --count', async () => {
    const child = spawn(process.execPath, [orvane, '--ipc', broker.ipcPath, 'watch', 'mem/plant/name', '--count', '2'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
    });
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    // Changes until the watch has printed two lines or ended.
    const { client } = connection;
    let written = 0;
    const writer = setInterval(() => {
      client.write('mem/plant/name', `change ${++written}`, 'string').catch(() => {});
    }, 100);
    let status;
    try {
      status = await bounded(exited, 'orvane watch', 20000);
    } finally {
      clearInterval(writer);
      child.kill('SIGKILL');
    }
    assert.equal(status, 0, stderr);
    const lines = stdout.trim().split('\n');
    assert.equal(lines.length, 2, stdout);
    for (const line of lines) {
      const [time, address, ...value] = line.split(' ');
      assert.ok(!Number.isNaN(Date.parse(time)) && time.endsWith('Z'), line);
      assert.equal(address, 'mem/plant/name', line);
      assert.match(value.join(' '), /^(boiler room|change \d+) \(string\)$/, line);
    }
  });
});

describe('orvane with a provider that never answers', () => {
  let broker;
  let holder;
  let connection;

  before(async () => {
    broker = await startBroker({ memory: ['mem/**'] });
    holder = await startPeer('holding-provider.js', [broker.ipcPath, 'slow/**'], /ready/);
    connection = await connect(broker.ipcPath);
    await connection.client.create('mem/level', 1, 'int32');
  });
  after(async () => {
    await connection?.system.stop();
    await holder?.stop();
    await broker?.stop();
  });

  // The command as a child process; `exited` resolves with {status, stdout, stderr}.
  function started(args) {
    const child = spawn(process.execPath, [orvane, '--ipc', broker.ipcPath, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = { stdout: '', stderr: '' };
    child.stdout.on('data', (chunk) => {
      out.stdout += chunk;
    });
    child.stderr.on('data', (chunk) => {
      out.stderr += chunk;
    });
    const exited = new Promise((resolve) => child.once('exit', (status) => resolve({ status, ...out })));
    return { child, out, exited };
  }

  test('a call to it ends with OV_TIMEOUT at the request timeout', () => {
    const remote = ['--remote', 'ipc://?requestTimeout=1500'];
    const cases = [
      [['read', 'slow/a'], /^orvane: read 'slow\/a': OV_TIMEOUT \(the node did not answer in time\)\n$/],
      [['read', 'slow/a', '--json'], /^orvane: read 'slow\/a': OV_TIMEOUT/],
      [['write', 'slow/a', '1', '--type', 'int32'], /^orvane: write 'slow\/a': OV_TIMEOUT/],
      [['browse', 'slow/a'], /^orvane: browse 'slow\/a': OV_TIMEOUT/],
    ];
    for (const [args, message] of cases) {
      const { status, stdout, stderr } = run(['--ipc', broker.ipcPath, ...remote, ...args]);
      assert.equal(status, 1, args.join(' '));
      assert.equal(stdout, '', args.join(' '));
      assert.match(stderr, message, args.join(' '));
    }
  });

  test('Ctrl-C ends a read it holds at once, long before its timeout', async () => {
    const from = holder.output().length;
    const { child, exited } = started(['--remote', 'ipc://?requestTimeout=120000', 'read', 'slow/held']);
    try {
      await holder.waitFor(/held slow\/held/);
      assert.ok(holder.output().length > from);
      child.kill('SIGINT');
      const { status, stdout, stderr } = await bounded(exited, 'orvane read after SIGINT', 10000);
      assert.equal(status, 1, stderr);
      assert.equal(stdout, '');
      assert.equal(stderr, "orvane: read 'slow/held': interrupted\n");
    } finally {
      child.kill('SIGKILL');
    }
  });

  test('watch of it and of a live node prints the live node\'s changes', async () => {
    const { child, out, exited } = started(['watch', 'slow/w', 'mem/level']);
    let written = 1;
    const writer = setInterval(() => {
      connection.client.write('mem/level', ++written, 'int32').catch(() => {});
    }, 100);
    try {
      await settle(() => (out.stdout.match(/ mem\/level \d+ \(int32\)\n/g) ?? []).length >= 3, 15000);
      child.kill('SIGINT');
      const { status, stdout, stderr } = await bounded(exited, 'orvane watch after SIGINT', 10000);
      assert.equal(status, 0, stderr);
      const lines = stdout.trim().split('\n');
      assert.ok(lines.filter((line) => / mem\/level \d+ \(int32\)$/.test(line)).length >= 3, stdout);
      // The held node never shows a value: at most the code of its failed samples.
      for (const line of lines.filter((l) => l.includes(' slow/w '))) assert.match(line, / slow\/w OV_[A-Z_]+$/, line);
    } finally {
      clearInterval(writer);
      child.kill('SIGKILL');
    }
  });
});

describe('orvane-broker', () => {
  test('--help and --version, and a bad option is refused', () => {
    const help = spawnSync(brokerProgram, ['--help'], { encoding: 'utf8' });
    assert.equal(help.status, 0);
    assert.match(help.stdout, /--log LEVEL/);
    assert.match(help.stdout, /--version/);
    const shown = spawnSync(brokerProgram, ['--version'], { encoding: 'utf8' });
    assert.deepEqual([shown.status, shown.stdout], [0, `orvane-broker ${version}\n`]);
    const bad = spawnSync(brokerProgram, ['--log', 'loud'], { encoding: 'utf8' });
    assert.equal(bad.status, 2);
    assert.match(bad.stderr, /bad log level: loud \(quiet, warning or info\)/);
  });

  test('user: a missing action or name is named as such, and no users file is written', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-user-args-'));
    try {
      for (const [args, message] of [
        [['user'], 'user needs an action (add, passwd, remove) and a name'],
        [['user', 'add'], 'user add needs a name'],
        [['user', 'add', '--ipc', dir], 'user add needs a name'],
        [['user', 'remove', '--users', path.join(dir, 'users')], 'user remove needs a name'],
        [['user', 'rename', 'bob'], 'unknown user action: rename'],
      ]) {
        const refused = spawnSync(brokerProgram, args, { encoding: 'utf8', input: 'secret\n' });
        assert.equal(refused.status, 2, args.join(' '));
        assert.equal(refused.stderr.split('\n')[0], `orvane-broker: ${message}`, args.join(' '));
      }
      assert.deepEqual(fs.readdirSync(dir), []);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('logs connections, registrations and refusals at the level chosen, and nothing by default', async () => {
    const patterns = {
      connection: /^\S+Z info: connection \d+ accepted from uid \d+$/m,
      // The memory provider is attached to the broker: a local node, not a connection.
      registration: /^\S+Z info: local node \d+: register node 'mem\/\*\*': OV_OK$/m,
      refusal: /^\S+Z warning: connection \d+: refused to register node 'mem\/\*\*': OV_ALREADY_EXISTS$/m,
      closed: /^\S+Z info: connection \d+ closed$/m,
    };
    const levels = { quiet: [], warning: ['refusal'], info: ['connection', 'registration', 'refusal', 'closed'] };
    for (const [level, expected] of Object.entries(levels)) {
      const broker = await startBroker({ memory: ['mem/**'], args: level === 'quiet' ? [] : ['--log', level] });
      const { system } = await connect(broker.ipcPath);
      const provider = await system.createProvider('ipc://');
      await provider.start();
      await assert.rejects(provider.registerNode('mem/**', {}), { message: 'OV_ALREADY_EXISTS' });
      await system.stop();
      // The lines reach this process through a pipe, the closings once the
      // broker has seen them: wait for what is expected, and a little for
      // what must not come.
      await settle(() => expected.every((what) => patterns[what].test(broker.stderr())));
      await new Promise((resolve) => setTimeout(resolve, 100));
      const log = broker.stderr();
      await broker.stop();
      for (const [what, pattern] of Object.entries(patterns)) {
        assert.equal(pattern.test(log), expected.includes(what), `${level}: ${what} in\n${log}`);
      }
      if (level === 'quiet') assert.equal(log, '');
    }
  });

  test('an address cannot add lines of its own to the log', async () => {
    const broker = await startBroker({ memory: [], args: ['--log', 'info'] });
    const { system } = await connect(broker.ipcPath);
    const provider = await system.createProvider('ipc://');
    await provider.start();
    await provider.registerNode('mem/a\n2026-01-01T00:00:00.000Z warning: forged\\', {}).catch(() => {});
    await system.stop();
    await settle(() => / closed$/m.test(broker.stderr()));
    const log = broker.stderr();
    await broker.stop();
    const lines = log.trim().split('\n');
    assert.ok(lines.every((line) => /^\S+Z (info|warning): connection \d+/.test(line)), log);
    assert.match(log, /'mem\/a\\x0a2026-01-01T00:00:00\.000Z warning: forged\\x5c'/);
  });
});
