'use strict';
// Remote access over TCP, end to end and on loopback only: orvane-broker
// listening with TLS 1.3, a provider in another process and this process's
// client, both logging in; refused logins; and the embedded broker turned
// on for TCP by its directory's broker.conf alone.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const { OrvaneSystem } = require('../..');
const { startTcpBroker, startPeer, addUser, watch, stopChild, brokerProgram } = require('./fixtures/tcp-broker');
const { rejectsWith, messages } = require('./fixtures/expect');
const { notifications } = require('./fixtures/notifications');
const { subscriptionProperties } = require('../../schemas');

const kPassword = 'c0rrect h0rse@battery:staple?&';
const kProviderPassword = 'another pass phrase';
const orvane = path.join(__dirname, '..', '..', 'bin', 'orvane.js');

// A port on loopback that nothing listens on.
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Every output of the command-line runs below, for the check that none holds the password.
const cliOutputs = [];
function runCli(args, { env = {}, input } = {}) {
  const result = spawnSync(process.execPath, [orvane, ...args], {
    encoding: 'utf8', timeout: 30000, input, env: { ...process.env, ...env },
  });
  cliOutputs.push(result.stdout, result.stderr);
  return result;
}

function assertNoPassword(texts, passwords) {
  for (const text of texts) {
    for (const password of passwords) {
      assert.equal(text.includes(password), false, `the password is in: ${text}`);
      assert.equal(text.includes(encodeURIComponent(password)), false, `the encoded password is in: ${text}`);
    }
  }
}

describe('a broker on TCP with a provider in another process', () => {
  let broker;
  let provider;
  let system;
  let client;

  before(async () => {
    broker = await startTcpBroker({ users: { alice: kPassword, plant: kProviderPassword }, memory: ['mem/**'] });
    provider = await startPeer('tcp-provider-child.js', [broker.remote('plant', kProviderPassword), 'remote']);
    assert.equal(provider.line, 'ready', provider.output());
    system = new OrvaneSystem();
    await system.start(false);
    client = await system.createClient(broker.remote('alice', kPassword));
  });
  after(async () => {
    await system?.stop();
    await provider?.stop();
    await broker?.stop();
  });

  it('serves every kind of operation over TLS', async () => {
    assert.equal(client.isConnected(), true);
    assert.equal(client.getConnectionStatus().text, 'OV_OK');
    assert.deepEqual(await client.create('remote/a', 1.5), { value: 1.5, type: 'double' });
    assert.equal((await client.write('remote/a', 'text')).text, 'OV_OK');
    assert.deepEqual(await client.read('remote/a'), { value: 'text', type: 'string' });
    const big = new Float64Array(200000).map((_, i) => i);
    await client.create('remote/big', big);
    assert.deepEqual((await client.read('remote/big')).value, big);
    assert.deepEqual((await client.browse('remote')).value, ['a', 'big']);
    assert.equal((await client.readMetadata('remote/a')).type, 'flatbuffers');

    const created = await client.bulkCreate(['remote/b', 'mem/c'], [2, 3], ['int32', 'int32']);
    assert.deepEqual(created.map((entry) => entry.result.text), ['OV_OK', 'OV_OK']);
    await client.bulkWrite(['remote/b', 'mem/c'], [20, 30], ['int32', 'int32']);
    const read = await client.bulkRead(['remote/b', 'mem/c', 'nowhere']);
    assert.deepEqual(read.map((entry) => entry.value), [20, 30, null]);
    assert.equal(read[2].result.text, 'OV_INVALID_ADDRESS');
    const browsed = await client.bulkBrowse(['remote', '']);
    assert.deepEqual(browsed[1].value, ['mem', 'remote']);
    const metadata = await client.bulkReadMetadata(['remote/b', 'mem/c']);
    assert.deepEqual(metadata.map((entry) => entry.type), ['flatbuffers', 'flatbuffers']);
    const removed = await client.bulkRemove(['remote/b', 'mem/c']);
    assert.deepEqual(removed.map((entry) => entry.result.text), ['OV_OK', 'OV_OK']);
    await client.create('remote/j', 42, 'int32');
    assert.deepEqual(await client.readJson('remote/j'), { value: '42', type: 'string' });
    assert.equal((await client.remove('remote/j')).text, 'OV_OK');
    assert.equal((await client.remove('remote/a')).text, 'OV_OK');
    await rejectsWith(client.read('remote/a'), Error, 'OV_INVALID_ADDRESS');
    assert.equal((await client.ping()).text, 'OV_OK');
  });

  it('delivers a subscription\'s notifications over TLS', async () => {
    await client.create('remote/watched', 1, 'int32');
    await client.create('mem/watched', 'a');
    const notes = notifications();
    const subscription = await client.createSubscription(
      subscriptionProperties({ id: 'over-tls', publishIntervalMs: 20, samplingIntervalMs: 20 }), notes.callback);
    await subscription.subscribeMulti(['remote/watched', 'mem/watched']);
    await notes.waitFor((n) => n.info.address === 'remote/watched' && n.value === 1);
    await notes.waitFor((n) => n.info.address === 'mem/watched' && n.value === 'a');
    await client.write('remote/watched', 2, 'int32');
    await client.write('mem/watched', 'b');
    await notes.waitFor((n) => n.info.address === 'remote/watched' && n.value === 2);
    await notes.waitFor((n) => n.info.address === 'mem/watched' && n.value === 'b');
    assert.equal((await subscription.unsubscribeAll()).text, 'OV_OK');
    await client.remove('remote/watched');
    await client.remove('mem/watched');
  });

  it('gives each session a random token and never hands back the password', async () => {
    const other = await system.createClient(broker.remote('alice', kPassword));
    const token = client.getAuthToken();
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.notEqual(other.getAuthToken(), token);
    for (const text of [token, JSON.stringify(client.getConnectionStatus()), broker.output(), provider.output()]) {
      assert.equal(text.includes(kPassword), false);
      assert.equal(text.includes(encodeURIComponent(kPassword)), false);
    }
  });

  it('refuses wrong logins with their code, at once, and keeps serving', async () => {
    const cases = [
      ['wrong password', broker.remote('alice', 'guess'), 'OV_SEC_UNAUTHORIZED'],
      ['unknown user', broker.remote('mallory', kPassword), 'OV_SEC_UNAUTHORIZED'],
      ['other fingerprint', broker.remote('alice', kPassword, `fingerprint=${'00'.repeat(32)}`), 'OV_SEC_INVALIDSESSION'],
    ];
    for (const [what, remote, code] of cases) {
      const refused = await system.createClient(remote);
      assert.equal(refused.isConnected(), false, what);
      const status = refused.getConnectionStatus();
      assert.equal(status.text, code, what);
      assert.equal(status.isBad, true, what);
      // The whole message is the code's name: nothing of the password.
      await rejectsWith(refused.read('remote/x'), Error, code, what);
      assert.equal(refused.getAuthToken(), '', what);
    }
    const refusedProvider = await startPeer('tcp-provider-child.js', [broker.remote('plant', 'guess'), 'refused']);
    assert.equal(refusedProvider.line, 'refused OV_SEC_UNAUTHORIZED');
    await refusedProvider.stop();
    // Without a way to know the broker, there is no client at all.
    await rejectsWith(system.createClient(`tcp://alice:x@${broker.address}`), Error, messages.createClientFailed);
    await rejectsWith(system.createProvider(`tcp://alice:x@${broker.address}`), Error, messages.createProviderFailed);
    await rejectsWith(client.read('mem/none'), Error, 'OV_INVALID_ADDRESS');
    assert.equal((await client.ping()).text, 'OV_OK');
  });

  it('lets a user added while the broker runs log in, and a removed one no more', async () => {
    const usersFile = path.join(broker.dir, 'users');
    addUser(usersFile, 'bob', 'late comer');
    const bob = await system.createClient(broker.remote('bob', 'late comer'));
    assert.equal(bob.getConnectionStatus().text, 'OV_OK');
    execFileSync(brokerProgram, ['user', 'remove', 'bob', '--users', usersFile]);
    const gone = await system.createClient(broker.remote('bob', 'late comer'));
    assert.equal(gone.getConnectionStatus().text, 'OV_SEC_UNAUTHORIZED');
    assert.equal(fs.readFileSync(usersFile, 'utf8').includes('late comer'), false);
  });
});

describe('the orvane command on a TCP remote', () => {
  let broker;

  before(async () => {
    broker = await startTcpBroker({ users: { alice: kPassword }, memory: ['mem/**'] });
    const system = new OrvaneSystem();
    await system.start(false);
    const client = await system.createClient(broker.remote('alice', kPassword));
    await client.create('mem/cli', 4.5, 'double');
    await system.stop();
  });
  after(async () => {
    await broker?.stop();
  });

  it('says why a remote cannot be used: the code the module knows, a hint, and *** for the password', async () => {
    const port = await closedPort();
    const masked = (remote) => remote.replace(/:[^:@/]*@/, ':***@');
    const cases = [
      ['wrong password', broker.remote('alice', 'wrong guess'), /OV_SEC_UNAUTHORIZED \(the broker refused the login: /],
      ['unknown user', broker.remote('mallory', kPassword), /OV_SEC_UNAUTHORIZED \(the broker refused the login: /],
      ['other fingerprint', broker.remote('alice', kPassword, `fingerprint=${'00'.repeat(32)}`),
        /OV_SEC_INVALIDSESSION \(the broker's certificate is not the one trusted/],
      ['nothing listening', `tcp://alice:${encodeURIComponent(kPassword)}@127.0.0.1:${port}?fingerprint=${broker.fingerprint}`,
        /OV_CLIENT_NOT_CONNECTED \(nothing answers at 127\.0\.0\.1:\d+/],
    ];
    for (const [what, remote, reason] of cases) {
      const run = runCli(['--remote', remote, 'read', 'mem/cli']);
      assert.equal(run.status, 1, `${what}: ${run.stderr}`);
      assert.equal(run.stdout, '', what);
      const [line, ...rest] = run.stderr.split('\n').filter((l) => !l.includes('a password on the command line'));
      assert.deepEqual(rest, [''], what);
      assert.ok(line.startsWith(`orvane: cannot connect to ${masked(remote)}: `), `${what}: ${line}`);
      assert.match(line, reason, what);
    }
    // orvane web waits for a broker that is not there yet, not for a login that was refused.
    const web = runCli(['--remote', broker.remote('alice', 'wrong guess'), 'web', '--listen', '127.0.0.1:0']);
    assert.equal(web.status, 1, web.stderr);
    assert.match(web.stderr, /: OV_SEC_UNAUTHORIZED \(the broker refused the login/);
    // No way to trust the broker: no client at all, and the same masking.
    const untrusted = runCli(['--remote', `tcp://alice:${encodeURIComponent(kPassword)}@${broker.address}`, 'read', 'mem/cli']);
    assert.equal(untrusted.status, 1);
    assert.equal(untrusted.stderr.split('\n').at(-2), `orvane: cannot use the remote 'tcp://alice:***@${broker.address}': failed to create client`);
    // Nor a password typed without its percent-encoding, whatever it holds.
    const raw = runCli(['--remote', `tcp://alice:${kPassword}@${broker.address}`, 'read', 'mem/cli']);
    assert.equal(raw.status, 1);
    for (const piece of kPassword.split(/[@:?&]/).filter(Boolean)) assert.equal(raw.stderr.includes(piece), false, raw.stderr);
    assert.match(raw.stderr, /'tcp:\/\/alice:\*\*\*@127\.0\.0\.1:\d+'/);
    const good = runCli(['--remote', broker.remote('alice', kPassword), 'read', 'mem/cli']);
    assert.deepEqual([good.status, good.stdout], [0, '4.5 (double)\n']);
  });

  it('takes the password from a file, the environment or stdin, never needing it on the command line', (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-cli-password-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const passwordFile = path.join(dir, 'password');
    fs.writeFileSync(passwordFile, `${kPassword}\n`, { mode: 0o600 });
    const wrongFile = path.join(dir, 'wrong');
    fs.writeFileSync(wrongFile, 'wrong guess\n', { mode: 0o600 });
    const noPassword = `tcp://alice@${broker.address}?fingerprint=${broker.fingerprint}`;
    const refused = /^orvane: cannot connect to tcp:\/\/alice:\*\*\*@\S+: OV_SEC_UNAUTHORIZED /;
    const cases = [
      // [what, extra arguments, environment, stdin, status, stdout, stderr]
      ['a file', ['--password-file', passwordFile], {}, '', 0, '4.5 (double)\n', /^$/],
      ['the environment', [], { ORVANE_PASSWORD: kPassword }, '', 0, '4.5 (double)\n', /^$/],
      ['stdin', [], {}, `${kPassword}\n`, 0, '4.5 (double)\n', /^$/],
      ['the file before the environment', ['--password-file', wrongFile], { ORVANE_PASSWORD: kPassword }, '', 1, '', refused],
      ['a wrong one from stdin', [], {}, 'wrong guess\n', 1, '', refused],
      ['none at all', [], {}, '', 2, '', /^orvane: no password given$/m],
      ['a file that is not there', ['--password-file', path.join(dir, 'none')], {}, '', 2, '', /cannot read the password file .*ENOENT/],
    ];
    for (const [what, args, env, input, status, stdout, stderr] of cases) {
      const run = runCli(['--remote', noPassword, ...args, 'read', 'mem/cli'], { env, input });
      assert.equal(run.status, status, `${what}: ${run.stderr}`);
      assert.equal(run.stdout, stdout, what);
      assert.match(run.stderr, stderr, what);
    }
    // Still taken on the command line, with a warning that others can read it there.
    const inline = runCli(['--remote', broker.remote('alice', kPassword), 'read', 'mem/cli']);
    assert.equal(inline.status, 0, inline.stderr);
    assert.match(inline.stderr, /^orvane: a password on the command line can be read by other users; use --password-file, ORVANE_PASSWORD or the prompt\n$/);
  });

  it('asks for the password on a terminal without showing it', async (t) => {
    // script(1) gives the command a terminal; what the terminal shows comes back on its stdout.
    const command = [process.execPath, orvane, '--remote', `tcp://alice@${broker.address}?fingerprint=${broker.fingerprint}`,
      'read', 'mem/cli'].map((word) => `'${word}'`).join(' ');
    const child = spawn('script', ['-qec', command, '/dev/null'], { stdio: ['pipe', 'pipe', 'pipe'] });
    t.after(() => child.kill('SIGKILL'));
    let shown = '';
    child.stdout.on('data', (chunk) => {
      if (!shown.includes('password for') && `${shown}${chunk}`.includes('password for')) child.stdin.write(`${kPassword}\r`);
      shown += chunk;
    });
    const status = await new Promise((resolve) => child.once('exit', resolve));
    cliOutputs.push(shown);
    assert.equal(status, 0, shown);
    assert.match(shown, new RegExp(`^password for alice@${broker.address}: \r?\n4\.5 \\(double\\)\r?\n$`));
  });

  // Kept last: it covers every run above.
  it('prints the password nowhere, and neither does the broker', () => {
    assert.ok(cliOutputs.length > 0);
    assertNoPassword([...cliOutputs, broker.output()], [kPassword, 'wrong guess']);
  });
});

describe('the embedded broker', () => {
  it('listens on TCP when its directory says so in broker.conf', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-conf-'));
    addUser(path.join(dir, 'users'), 'alice', kPassword);
    fs.writeFileSync(path.join(dir, 'broker.conf'), 'tcp = 127.0.0.1:0\n', { mode: 0o600 });
    const child = spawn(process.execPath, [path.join(__dirname, 'fixtures', 'embedded-broker-child.js'), dir], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    try {
      const output = watch(child);
      const [, address, fingerprint] = await output.waitFor(/listening on tcp:\/\/(\S+) fingerprint (\S+)/);
      assert.equal(fs.statSync(path.join(dir, 'broker.key')).mode & 0o777, 0o600);
      const system = new OrvaneSystem();
      await system.start(false);
      const client = await system.createClient(
        `tcp://alice:${encodeURIComponent(kPassword)}@${address}?fingerprint=${fingerprint}`);
      assert.equal(client.getConnectionStatus().text, 'OV_OK');
      await rejectsWith(client.read('nothing/here'), Error, 'OV_INVALID_ADDRESS');
      await system.stop();
    } finally {
      await stopChild(child);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
