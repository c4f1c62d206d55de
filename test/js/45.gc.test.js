'use strict';
// Clients and systems dropped in any order are finalised without a crash,
// and a client keeps a system the script dropped alive. Each scenario runs
// in a child process with --expose-gc.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { startBroker } = require('./fixtures/broker');

const CHILD_TIMEOUT_MS = 60000;
const childScript = path.join(__dirname, 'fixtures', 'gc-child.js');

let broker;

before(async () => {
  broker = await startBroker();
});

after(async () => {
  if (broker) await broker.stop();
});

function runScenario(scenario) {
  return new Promise((resolve) => {
    execFile(process.execPath, ['--expose-gc', childScript, scenario, broker.ipcPath],
      { timeout: CHILD_TIMEOUT_MS, killSignal: 'SIGKILL' },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, signal: error ? error.signal : null, stdout, stderr }));
  });
}

for (const scenario of ['clients-first', 'system-first', 'together', 'mixed', 'subscriptions-first', 'dropped-providers']) {
  test(`gc scenario: ${scenario}`, async () => {
    const { code, signal, stdout, stderr } = await runScenario(scenario);
    assert.equal(signal, null, `killed by ${signal}\n${stderr}`);
    assert.equal(code, 0, `exit code ${code}\n${stderr}`);
    assert.match(stdout, /^done /m, stderr);
  });
}
