'use strict';
// The debug log (ORVANE_LOG=debug): the module, its embedded broker,
// orvane-broker, the CLI and the web server say on stderr what they connect
// to, what they retry and why a call failed; no line carries a value or a
// password, and without the switch they say nothing of it.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const { rootDir, startBroker } = require('./fixtures/broker');
const { startTcpBroker, watch, stopChild } = require('./fixtures/tcp-broker');
const { startWeb } = require('./fixtures/web');

// The brokers and web servers the helpers start inherit it.
process.env.ORVANE_LOG = 'debug';

const child = path.join(__dirname, 'fixtures', 'logging-child.js');
const orvane = path.join(rootDir, 'bin', 'orvane.js');
const kPassword = 'l0g-me-not:@?&';
const kSecretValue = '271828.125'; // what logging-child.js writes
const kCliValue = '314159.5';

const debugLines = (text) => text.split('\n').filter((line) => /^orvane (client|provider|broker|cli|web|explorer): /.test(line));

function assertLinesMatch(lines, patterns, text) {
  for (const pattern of patterns) assert.ok(lines.some((line) => pattern.test(line)), `no line matching ${pattern} in:\n${text}`);
}

// Neither the password (as given or percent-encoded) nor `values` in `text`.
function assertNothingSecret(text, values = []) {
  for (const secret of [kPassword, encodeURIComponent(kPassword), ...values]) {
    assert.ok(!text.includes(secret), `'${secret}' appears in:\n${text}`);
  }
}

// The broker's output is read while the test waits, not while a spawnSync blocks.
async function brokerSaid(broker, pattern) {
  const deadline = Date.now() + 15000;
  while (!pattern.test(broker.output()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.match(broker.output(), pattern);
}

function withLog(level) {
  const env = { ...process.env };
  if (level === undefined) delete env.ORVANE_LOG;
  else env.ORVANE_LOG = level;
  return env;
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-17-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

describe('the module and its embedded broker', () => {
  const cases = [
    {
      level: 'debug',
      expected: [
        /^orvane broker: connection \d+: hello from a provider$/,
        /^orvane provider: provider connected to the broker of this process at ipc:\/\/\//,
        /^orvane broker: connection \d+: register node 'plant\/served': OV_OK$/,
        /^orvane client: client connected to the broker of this process at ipc:\/\/\//,
        /^orvane client: read plant\/missing failed: OV_INVALID_ADDRESS$/,
        /^orvane client: write plant\/missing failed: OV_INVALID_ADDRESS$/,
      ],
    },
    { level: undefined, expected: [] },
    { level: 'info', expected: [] },
  ];
  for (const { level, expected } of cases) {
    it(`with ORVANE_LOG ${level ?? 'unset'} ${expected.length ? 'says what it connects to and why calls failed' : 'says nothing'}`, (t) => {
      const run = spawnSync(process.execPath, [child, 'embedded', tempDir(t)], {
        env: withLog(level), encoding: 'utf8', timeout: 30000,
      });
      assert.equal(run.stdout.trim(), 'done', run.stderr);
      const lines = debugLines(run.stderr);
      if (expected.length === 0) assert.deepEqual(lines, []);
      assertLinesMatch(lines, expected, run.stderr);
      assertNothingSecret(run.stderr, [kSecretValue]);
    });
  }

  it('says that a client and a provider with no broker retry, and when', async (t) => {
    const proc = spawn(process.execPath, [child, 'no-broker', tempDir(t)], {
      env: withLog('debug'), stdio: ['ignore', 'pipe', 'pipe'],
    });
    t.after(() => stopChild(proc));
    const output = watch(proc);
    for (const role of ['client', 'provider']) {
      await output.waitFor(new RegExp(`orvane ${role}: ${role} could not connect to ipc://\\S+/broker\\.sock: .*\\(OV_CLIENT_NOT_CONNECTED\\)`));
      await output.waitFor(new RegExp(`orvane ${role}: ${role} tries to connect again in \\d+ ms`));
    }
  });
});

describe('a broker that goes away', () => {
  it('is said to be lost, and what retries is said to retry', async (t) => {
    const broker = await startBroker();
    t.after(() => broker.stop());
    const proc = spawn(process.execPath, [child, 'subscribed', broker.ipcPath], {
      env: withLog('debug'), stdio: ['ignore', 'pipe', 'pipe'],
    });
    t.after(() => stopChild(proc));
    const output = watch(proc);
    await output.waitFor(/^ready$/m);
    await broker.stop({ keepDirectory: true });
    for (const pattern of [
      /orvane provider: provider lost its broker connection/,
      /orvane provider: provider tries to connect again in \d+ ms/,
      /orvane client: subscriptions of the client try to connect again in \d+ ms/,
      /orvane client: client tries to connect again in \d+ ms/,
    ]) await output.waitFor(pattern);
    assertNothingSecret(output.output(), [kSecretValue]);
  });
});

// A port on which nothing listens: one just given up by the kernel.
async function closedPort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

describe('a remote broker on TCP, through the CLI', () => {
  let broker;
  before(async () => {
    broker = await startTcpBroker({ users: { alice: kPassword }, memory: ['mem/**'] });
  });
  after(() => broker?.stop());

  const cli = (remote, args) =>
    spawnSync(process.execPath, [orvane, '--ipc', broker.dir, '--remote', remote, ...args], {
      env: withLog('debug'), encoding: 'utf8', timeout: 60000,
    });

  it('logs a connection and the calls that failed, without the password or the value', async () => {
    const remote = broker.remote('alice', kPassword);
    const wrote = cli(remote, ['create', 'mem/level', kCliValue, '--type', 'double']);
    const read = cli(remote, ['read', 'mem/nothing']);
    const text = wrote.stderr + read.stderr;
    assertLinesMatch(debugLines(text), [
      /^orvane cli: connecting to tcp:\/\/alice:\*\*\*@127\.0\.0\.1:\d+\?fingerprint=/,
      /^orvane client: client connected to tcp:\/\/alice:\*\*\*@127\.0\.0\.1:\d+$/,
      /^orvane explorer: read mem\/nothing failed: OV_INVALID_ADDRESS$/,
    ], text);
    assertNothingSecret(text, [kCliValue]);
    await brokerSaid(broker, /connection \d+: hello from a client/);
    assertNothingSecret(broker.output(), [kCliValue]);
  });

  const refusals = [
    { why: 'a wrong password', remote: () => broker.remote('alice', `${kPassword}x`), step: 'login refused', code: /OV_SEC_\w+/ },
    { why: 'an unknown user', remote: () => broker.remote('mallory', kPassword), step: 'login refused', code: /OV_SEC_\w+/ },
    {
      why: 'a certificate of another fingerprint',
      remote: () => broker.remote('alice', kPassword, `fingerprint=${'AB:'.repeat(31)}AB`),
      step: 'TLS handshake failed, certificate not trusted\\?',
      code: /OV_SEC_INVALIDSESSION/,
    },
    {
      why: 'nothing listening',
      remote: async () => `tcp://alice:${encodeURIComponent(kPassword)}@127.0.0.1:${await closedPort()}?fingerprint=${broker.fingerprint}`,
      step: 'nothing listening',
      code: /OV_CLIENT_NOT_CONNECTED/,
    },
  ];
  for (const { why, remote, step, code } of refusals) {
    it(`says why it could not connect: ${why}`, async () => {
      const run = cli(await remote(), ['read', 'mem/level']);
      const pattern = new RegExp(`^orvane client: client could not connect to tcp://\\w+:\\*\\*\\*@127\\.0\\.0\\.1:\\d+: ${step} \\(${code.source}\\)$`);
      assertLinesMatch(debugLines(run.stderr), [pattern], run.stderr);
      // The CLI's own error lines are not the log's: only the log lines are held to this here.
      assertNothingSecret(debugLines(run.stderr).join('\n'));
      if (step === 'login refused') await brokerSaid(broker, /login refused/);
      assertNothingSecret(broker.output());
    });
  }

  it('the web server logs a request that failed', async (t) => {
    const web = await startWeb(broker.dir);
    t.after(() => web.stop());
    const url = new URL('ws', web.url);
    url.protocol = 'ws:';
    const socket = new WebSocket(url, { origin: web.url.replace(/\/$/, '') });
    t.after(() => socket.close());
    const answers = [];
    socket.on('message', (data) => answers.push(JSON.parse(data)));
    await new Promise((resolve, reject) => socket.once('open', resolve).once('error', reject));
    socket.send(JSON.stringify({ id: 1, op: 'read', address: 'mem/nothing' }));
    const deadline = Date.now() + 15000;
    while (!answers.some((answer) => answer.id === 1) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    assert.equal(answers.find((answer) => answer.id === 1)?.ok, false, JSON.stringify(answers));
    assertLinesMatch(debugLines(web.stderr()), [
      /^orvane cli: connecting to ipc:\/\/ \(ipc directory /,
      /^orvane client: client connected to ipc:\/\/\S+\/broker\.sock$/,
      /^orvane web: request 'read' failed: OV_INVALID_ADDRESS$/,
    ], web.stderr());
  });
});
