'use strict';
// Whole processes: an open subscription keeps a process alive, a closed one
// lets it end, and a callback that throws reaches the process's
// uncaught-exception handling while notifications keep coming.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { startBroker } = require('./fixtures/broker');

const child = path.join(__dirname, 'fixtures', 'subscription-child.js');
let broker;

before(async () => {
  broker = await startBroker();
});

after(async () => {
  if (broker) await broker.stop();
});

// Runs the child; resolves with its output and whether it ended within `ms`.
function run(scenario, ms) {
  return new Promise((resolve) => {
    const proc = spawn(process.execPath, [child, broker.ipcPath, scenario], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    proc.stdout.on('data', (chunk) => { output += chunk; });
    proc.stderr.on('data', (chunk) => { output += chunk; });
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      resolve({ ended: false, output });
    }, ms);
    proc.once('exit', (code) => {
      clearTimeout(timer);
      resolve({ ended: true, code, output });
    });
  });
}

test('a process ends by itself once its subscription is closed, and not before', async () => {
  const [closed, open] = await Promise.all([run('unsubscribe', 10000), run('open', 1500)]);
  assert.deepEqual(closed, { ended: true, code: 0, output: 'notified\ndone closed\n' });
  assert.equal(open.ended, false);
  assert.equal(open.output, 'notified\n');
});

test('a throwing callback under an uncaughtException handler keeps receiving', async () => {
  const result = await run('throwing', 10000);
  assert.deepEqual(result, { ended: true, code: 0, output: 'notified\ndone 3\n' });
});
