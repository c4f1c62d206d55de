'use strict';
// A node with callbacks keeps its process alive, and only until the node is
// unregistered or its system stopped; a provider torn down with its worker
// leaves no request unanswered. Each provider runs in a child process or a
// worker (fixtures/provider-child.js) served by the broker of this process.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { OrvaneSystem } = require('../..');
const { bounded, startClient } = require('./fixtures/provider-client');
const { rejectsWith } = require('./fixtures/expect');

const kChild = path.join(__dirname, 'fixtures', 'provider-child.js');
// How long a child with nothing keeping it alive would take to be gone.
const kAliveCheckMs = 500;

let ipcPath;
let system;
let client;
let serial = 0;

before(async () => {
  ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-62-'));
  system = new OrvaneSystem(ipcPath);
  await system.start(true);
  client = await system.createClient('ipc://');
});
after(async () => {
  await system?.stop();
  if (ipcPath) fs.rmSync(ipcPath, { recursive: true, force: true });
});

// Starts a child for `scenario` and resolves once its node is registered.
async function startChild(scenario) {
  const address = `t62/${scenario}/${++serial}`;
  const child = spawn(process.execPath, ['--expose-gc', kChild, ipcPath, address, scenario], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const lines = [];
  const lineWaiters = [];
  child.stdout.on('data', (chunk) => {
    stdout += chunk;
    let end;
    while ((end = stdout.indexOf('\n')) >= 0) {
      lines.push(stdout.slice(0, end));
      stdout = stdout.slice(end + 1);
      for (const waiter of lineWaiters.splice(0)) waiter();
    }
  });
  const line = (text) =>
    bounded(
      new Promise((resolve, reject) => {
        const check = () => {
          if (lines.includes(text)) resolve();
          else if (child.exitCode !== null) reject(new Error(`child exited (${child.exitCode}) before "${text}": ${stderr}`));
          else lineWaiters.push(check);
        };
        child.once('exit', check);
        check();
      }),
      `child line "${text}"`,
    );
  const exit = () => bounded(exited, `exit of the ${scenario} child`);
  const running = () => child.exitCode === null && child.signalCode === null;
  const kill = () => running() && child.kill('SIGKILL');
  await line('ready');
  return { address, child, line, exit, running, kill, stderr: () => stderr };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('event loop', () => {
  it('a node with callbacks keeps the process alive until it is ended', async () => {
    for (const scenario of ['unregister', 'stop']) {
      const c = await startChild(scenario);
      try {
        await pause(kAliveCheckMs);
        assert.ok(c.running(), `${scenario}: the child ended while its node had callbacks`);
        assert.deepEqual(await client.read(c.address), { value: 'bye', type: 'string' });
        assert.deepEqual(await c.exit(), { code: 0, signal: null }, c.stderr());
      } finally {
        c.kill();
      }
    }
  });

  it('nodes with callbacks keep the process alive until the last of them is unregistered', async () => {
    const c = await startChild('two-nodes');
    try {
      for (const name of ['a', 'b']) {
        await pause(kAliveCheckMs);
        assert.ok(c.running(), `the child ended before node ${name}, which has callbacks, was read`);
        assert.deepEqual(await client.read(`${c.address}/${name}`), { value: 'bye', type: 'string' });
      }
      assert.deepEqual(await c.exit(), { code: 0, signal: null }, c.stderr());
    } finally {
      c.kill();
    }
  });

  it('a provider whose system the script no longer reaches serves across collections until unregistered', async () => {
    const c = await startChild('unreachable-system');
    try {
      await pause(kAliveCheckMs);
      for (let n = 1; n <= 3; n++) {
        assert.deepEqual(await client.read(c.address), { value: `read ${n}`, type: 'string' });
        await pause(50);
      }
      assert.ok(c.running(), 'the child ended while its node had callbacks');
      await client.write(c.address, 1);
      assert.deepEqual(await c.exit(), { code: 0, signal: null }, c.stderr());
    } finally {
      c.kill();
    }
  });

  it('a node without callbacks does not keep the process alive', async () => {
    const c = await startChild('none');
    try {
      assert.deepEqual(await c.exit(), { code: 0, signal: null }, c.stderr());
    } finally {
      c.kill();
    }
  });

  it('a callback that throws answers OV_FAILED at once, reaches the process, and the next request is delivered', async () => {
    const c = await startChild('throwing');
    try {
      // The node's timeout is 30 s: only the throw can have answered.
      await rejectsWith(client.read(c.address), Error, 'OV_FAILED');
      await c.line('uncaught: first read fails');
      // setResult after the throw sends nothing more: the answer was given.
      await c.line('late answer: null');
      assert.deepEqual(await client.read(c.address), { value: 'recovered', type: 'string' });
      assert.deepEqual(await c.exit(), { code: 0, signal: null }, c.stderr());
    } finally {
      c.kill();
    }
  });

  // The entries of a bulk request reach the callbacks in one go: a throw
  // among them fails its own entry alone.
  it('a callback that throws among the entries of a bulk request fails that entry only', async () => {
    const c = await startChild('throwing-bulk');
    try {
      const entries = await client.bulkRead(['a', 'b', 'c'].map((name) => `${c.address}/${name}`));
      assert.deepEqual(entries.map((entry) => [entry.value, entry.result.text]),
        [['a', 'OV_OK'], [null, 'OV_FAILED'], ['c', 'OV_OK']]);
      await c.line('uncaught: b fails');
    } finally {
      c.kill();
    }
  });

  it('a provider worker terminated while its callback holds a request leaves no client waiting', async () => {
    const address = `t62/spin/${++serial}`;
    const worker = new Worker(kChild, { argv: [ipcPath, `${address}/**`, 'spin'] });
    const exited = new Promise((resolve) => worker.once('exit', resolve));
    const messages = [];
    const waiters = [];
    worker.on('message', (message) => {
      messages.push(message);
      for (const waiter of waiters.splice(0)) waiter();
    });
    const message = (text) =>
      bounded(
        new Promise(function check(resolve) {
          if (messages.includes(text)) resolve();
          else waiters.push(() => check(resolve));
        }),
        `worker message "${text}"`,
      );
    // The reads come from a worker of their own: this thread must stay free
    // to terminate the provider while they wait.
    const reader = await startClient(ipcPath);
    try {
      await message('ready');
      // The first request spins in its callback; the second waits in the queue behind it.
      const outcome = reader.call('bulkRead', [`${address}/a`, `${address}/b`]);
      await message('spinning');
      await worker.terminate();
      await bounded(exited, 'exit of the provider worker');
      const entries = await outcome;
      assert.deepEqual(
        entries.map((entry) => [entry.address, entry.result.isBad]),
        [
          [`${address}/a`, true],
          [`${address}/b`, true],
        ],
      );
      await assert.rejects(reader.call('read', `${address}/a`), Error);
    } finally {
      await worker.terminate();
      await reader.close();
    }
  });
});
