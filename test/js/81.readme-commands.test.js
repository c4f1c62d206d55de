'use strict';
// The README's `orvane` command lines, taken from README.md and run through
// sh as a reader pastes them, in order, with only /tmp/plant swapped for a
// broker's own directory. What a line's comment shows as its output is
// what it must print.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const { startBroker, rootDir } = require('./fixtures/broker');
const { startWebProvider } = require('./fixtures/web');
const { bounded } = require('./fixtures/provider-client');

const readme = fs.readFileSync(path.join(rootDir, 'README.md'), 'utf8');

// The lines of the first ```sh block after `heading`.
function shBlock(heading) {
  const start = readme.indexOf(`\n${heading}\n`);
  assert.notEqual(start, -1, `README.md has no section ${heading}`);
  const block = /\n```sh\n([\s\S]*?)\n```/.exec(readme.slice(start));
  assert.ok(block, `no sh block in ${heading}`);
  return block[1].split('\n');
}

const commandLines = shBlock('## The command line');
const webLines = shBlock('### The web explorer');

let broker;
let provider;
let bin;
let ipc;

before(async () => {
  broker = await startBroker({ memory: ['demo/**'] });
  ipc = broker.ipcPath;
  provider = await startWebProvider(ipc, ['--structured']);
  // `orvane` on PATH, as the package's bin puts it there.
  bin = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-81-bin-'));
  fs.writeFileSync(path.join(bin, 'orvane'), `#!/bin/sh\nexec '${process.execPath}' '${path.join(rootDir, 'bin', 'orvane.js')}' "$@"\n`,
    { mode: 0o755 });
});
after(async () => {
  await provider?.stop();
  await broker?.stop();
  if (bin) fs.rmSync(bin, { recursive: true, force: true });
});

// The line's command and its comment, if any.
function split(line) {
  const at = line.search(/\s#\s/);
  return at === -1 ? { command: line.trim(), comment: '' } : { command: line.slice(0, at).trim(), comment: line.slice(at).replace(/^\s*#\s*/, '') };
}

// `line` through sh, exec'd so that a signal reaches orvane itself.
function start(line) {
  const child = spawn('sh', ['-c', `exec ${line.replaceAll('/tmp/plant', ipc)}`], {
    stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, PATH: `${bin}${path.delimiter}${process.env.PATH}` },
  });
  const out = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => { out.stdout += chunk; });
  child.stderr.on('data', (chunk) => { out.stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  return { child, out, exited };
}

async function runToEnd(line) {
  const { out, exited } = start(line);
  const status = await bounded(exited, line, 30000);
  return { status, ...out };
}

// Starts a line that runs until stopped, waits for `ready(out)`, and stops it
// as Ctrl-C does; it must then end cleanly.
async function runUntilStopped(line, ready, body = async () => {}) {
  const { child, out, exited } = start(line);
  try {
    for (const until = Date.now() + 20000; !ready(out) && child.exitCode === null && Date.now() < until;) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.ok(ready(out), `${line}\nstdout: ${out.stdout}\nstderr: ${out.stderr}`);
    await body(out);
  } finally {
    child.kill('SIGINT');
  }
  const status = await bounded(exited, `${line} after Ctrl-C`, 10000).catch((error) => {
    child.kill('SIGKILL');
    throw error;
  });
  assert.equal(status, 0, `${line} after Ctrl-C: ${out.stderr}`);
  return out;
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    }).on('error', reject);
  });
}

function portFree(port, host) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, host, () => server.close(() => resolve(true)));
  });
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '0.0.0.0', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const lines = (text) => text.split('\n').filter(Boolean);
const OK = (result) => assert.equal(result.stdout, 'OV_OK\n');

// What each command must print when its comment shows no output of its own.
const checks = {
  browse: (result) => assert.deepEqual(lines(result.stdout), ['demo', 'plant']),
  tree: (result) => assert.deepEqual(lines(result.stdout),
    ['config', 'curve', 'line', '  speed', 'locked', 'mode', 'setpoint', 'temperature', 'types', '  drive']),
  write: OK,
  create: OK,
  remove: OK,
  meta: (result) => {
    assert.match(result.stdout, /^operations:\n {2}read: true\n/m);
    assert.match(result.stdout, /^displayName: setpoint$/m);
  },
  json: (result) => {
    // The table the node holds, with what drive.fbs defaults filled in and its uint64 exact.
    const drive = JSON.parse(fs.readFileSync(path.join(rootDir, 'examples', 'schemas', 'drive.json'), 'utf8'));
    const axis = (a) => ({ enabled: true, ...a });
    assert.deepEqual(JSON.parse(result.stdout),
      { ...drive, axes: drive.axes.map(axis), detail: axis(drive.detail), temperature: 20.5 });
    assert.match(result.stdout, /"serial": ?18446744073709551615\b/);
  },
};

// The shown output of `# 21.5 (double)` or `# {...}`, else undefined.
function shownOutput(comment) {
  if (/^\S+ \([a-z0-9]+\)$/.test(comment)) return { text: `${comment}\n` };
  if (comment.startsWith('{')) return { json: JSON.parse(comment) };
  return undefined;
}

test('the README\'s command lines run as written and print what their comments show', async () => {
  assert.match(commandLines[0], /^orvane --ipc \/tmp\/plant browse '' /);
  const seen = new Set();
  for (const line of commandLines) {
    const { command, comment } = split(line);
    const verb = command.split(/\s+/)[3];
    seen.add(verb);
    if (verb === 'watch') {
      // Until Ctrl-C: its first line is the node's value now, with its time.
      const out = await runUntilStopped(command, (o) => o.stdout.includes('\n'));
      const [time, address, ...value] = lines(out.stdout)[0].split(' ');
      assert.ok(time.endsWith('Z') && !Number.isNaN(Date.parse(time)), out.stdout);
      assert.deepEqual([address, value.join(' ')], ['plant/setpoint', '23 (double)'], line);
      continue;
    }
    const result = await runToEnd(command);
    assert.equal(result.status, 0, `${line}\n${result.stderr}`);
    assert.equal(result.stderr, '', line);
    const shown = shownOutput(comment);
    if (shown?.text) assert.equal(result.stdout, shown.text, line);
    else if (shown?.json) assert.deepEqual(JSON.parse(result.stdout), shown.json, line);
    else {
      assert.ok(checks[verb], `no check for ${line}`);
      checks[verb](result);
    }
  }
  assert.deepEqual([...seen].sort(), ['browse', 'create', 'json', 'meta', 'read', 'remove', 'tree', 'watch', 'write']);
  // The writes reached the provider as typed, and the memory node is gone again.
  await provider.waitForLine(/^write plant\/setpoint 23 double accepted$/);
  await provider.waitForLine(/^write plant\/curve \[1,2,3\] arint32 accepted$/);
  assert.equal((await runToEnd(`orvane --ipc /tmp/plant read demo/level`)).status, 1);
});

test('the README\'s web lines serve the page, and say where', async (t) => {
  assert.equal(webLines.length, 3, webLines.join('\n'));
  const free8080 = await portFree(8080, '127.0.0.1');
  for (const line of webLines) {
    const { comment } = split(line);
    let { command } = split(line);
    const url = /http:\/\/\S+\//.exec(comment)?.[0];
    if (/--listen \S+:8080/.test(command)) {
      // Its port is on the line: any free one shows the same.
      const port = await freePort();
      command = command.replace(/:8080\b/, `:${port}`);
      const out = await runUntilStopped(command, (o) => /serving/.test(o.stdout));
      assert.match(out.stdout, new RegExp(`serving https://\\S+:${port}/ \\(reachable from other machines, login with broker users, read-only`), line);
      continue;
    }
    if (!free8080) {
      // The line names no port, and 8080 is taken on this machine.
      t.diagnostic(`skipped, 127.0.0.1:8080 is in use: ${line}`);
      continue;
    }
    const writable = command.includes('--writable');
    await runUntilStopped(command, (o) => /serving/.test(o.stdout), async (out) => {
      if (url) assert.ok(out.stdout.includes(`serving ${url} `), `${line}\n${out.stdout}`);
      assert.match(out.stdout, writable ? /loopback only, writable\)/ : /loopback only, read-only/, line);
      const page = await get('http://127.0.0.1:8080/');
      assert.equal(page.status, 200, line);
      assert.match(page.body, /<html/i, line);
    });
  }
});
