'use strict';
// The other processes of a benchmark: orvane-broker, the native provider
// program and JavaScript providers. Each prints a line once it serves; every
// wait is bounded, and stop() ends the process (SIGTERM, then SIGKILL).

const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { onStreamLines } = require('./stdout-lines');

const START_TIMEOUT_MS = 20000;
const STOP_TIMEOUT_MS = 5000;

// Whatever is still running when this process exits (a benchmark that threw
// before its cleanup) is killed, so no broker or provider outlives the run.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
// An interrupted run exits through the handler above.
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(130));

function waitForExit(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), timeoutMs);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

// Starts `program` and resolves with { child, lines, stop } once a stdout
// line matches `readyPattern`. Later stdout lines are kept in `lines` (and
// passed to `onLine`); the end of stderr is kept for the error message of a
// process that fails to start. With `stdin`, child.stdin is a pipe.
function startProcess(program, args, readyPattern, { onLine, stdin = false } = {}) {
  const child = spawn(program, args, { stdio: [stdin ? 'pipe' : 'ignore', 'pipe', 'pipe'] });
  running.add(child);
  child.once('exit', () => running.delete(child));
  const lines = [];
  let errors = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
  const stop = async () => {
    if (child.stdin) child.stdin.end();
    child.kill('SIGTERM');
    if (!(await waitForExit(child, STOP_TIMEOUT_MS))) {
      child.kill('SIGKILL');
      await waitForExit(child, STOP_TIMEOUT_MS);
    }
  };
  return new Promise((resolve, reject) => {
    let ready = false;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(program)} not ready after ${START_TIMEOUT_MS} ms\n${errors}`));
    }, START_TIMEOUT_MS);
    onStreamLines(child.stdout, (line) => {
      lines.push(line);
      if (onLine) onLine(line);
      if (!ready && readyPattern.test(line)) {
        ready = true;
        clearTimeout(timer);
        resolve({ child, lines, stop });
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      if (!ready) reject(new Error(`${path.basename(program)} exited (${code ?? signal}) before it was ready\n${errors}`));
    });
  });
}

// With the built-in memory provider on memory/** (bench/js/lib/addresses.js).
function startBroker(bin, ipcPath) {
  return startProcess(path.join(bin, 'orvane-broker'), ['--ipc', ipcPath, '--memory', 'memory/**'],
    /^orvane-broker listening/);
}

// orvane-broker on IPC and, on 127.0.0.1 with an ephemeral port, on TCP
// (TLS 1.3; its self-signed certificate made at this first start), with
// the memory provider on memory/** and one user with a random password;
// resolves with the broker and the remote string of that user, its
// fingerprint pinned.
async function startTcpBroker(bin, ipcPath) {
  const program = path.join(bin, 'orvane-broker');
  const users = path.join(ipcPath, 'users');
  const password = crypto.randomBytes(12).toString('base64url');
  execFileSync(program, ['user', 'add', 'bench', '--users', users], { input: `${password}\n`, stdio: ['pipe', 'ignore', 'pipe'] });
  const tcpLine = /^orvane-broker listening on tcp:\/\/(\S+) fingerprint (\S+)/;
  const broker = await startProcess(program, ['--ipc', ipcPath, '--memory', 'memory/**', '--tcp', '127.0.0.1:0'], tcpLine);
  const [, address, fingerprint] = broker.lines.map((line) => tcpLine.exec(line)).find(Boolean);
  return { broker, remote: `tcp://bench:${password}@${address}?fingerprint=${fingerprint}` };
}

function startNativeProvider(bin, ipcPath) {
  return startProcess(path.join(bin, 'orvane-bench-provider'), ['--ipc', ipcPath], /^ready$/);
}

// A script of bench/js/providers, run by this node with the given arguments.
function startJsProvider(script, args, options) {
  return startProcess(process.execPath, [path.join(__dirname, '..', 'providers', script), ...args], /^ready/, options);
}

// A fresh IPC directory under /tmp (socket paths must stay short), removed by `remove`.
function makeIpcDir(tag) {
  const dir = fs.mkdtempSync(path.join('/tmp', `orvane-bench-${tag}-`));
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

module.exports = { startProcess, waitForExit, startBroker, startTcpBroker, startNativeProvider, startJsProvider, makeIpcDir };
