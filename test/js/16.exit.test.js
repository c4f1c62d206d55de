'use strict';
// Process exit: a child process that ends while systems are started (with
// their clients and providers) exits with its own status, without a crash
// and without hanging, and closes its systems on the way out.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { ipcDirs } = require('./fixtures/ipc-dirs');

const modulePath = path.resolve(__dirname, '../..');

const ipcDir = ipcDirs('16');

// Runs `body` (the source of an async function of (native, dir)) in a child
// process and returns its status, signal and error output, and the broker
// sockets left behind in its IPC directory.
function runChild(body) {
  const dir = ipcDir();
  const source = `
    const native = require(${JSON.stringify(modulePath)});
    (${body})(native, ${JSON.stringify(dir)}).catch((error) => {
      console.error('child failed:', error);
      process.exit(99);
    });`;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', source], { encoding: 'utf8', timeout: 30000 });
  assert.equal(child.error, undefined, 'the child did not end in time');
  const sockets = fs.readdirSync(dir, { recursive: true }).filter((name) => path.basename(name) === 'broker.sock');
  return { ...child, sockets };
}

const cases = [
  [
    'process.exit(3) with a started system',
    async (native, dir) => {
      const system = new native.OrvaneSystem(dir);
      await system.start(true);
      process.exit(3);
    },
    3,
  ],
  [
    'process.exit(3) with open clients and providers on two systems',
    async (native, dir) => {
      const kept = [];
      for (const sub of ['a', 'b']) {
        const system = new native.OrvaneSystem(require('node:path').join(dir, sub));
        await system.start(true);
        kept.push(system, await system.createClient('ipc://'), await system.createClient('ipc://'));
        kept.push(await system.createProvider('ipc://'));
      }
      process.exit(3);
    },
    3,
  ],
  [
    'process.exit(3) after children were collected and constructions failed',
    async (native, dir) => {
      for (const bad of [1, null, {}]) {
        try {
          new native.OrvaneSystem(bad);
        } catch {}
      }
      const system = new native.OrvaneSystem(dir);
      await system.start(true);
      for (let i = 0; i < 4; i++) await system.createClient('ipc://');
      global.gc();
      await new Promise((resolve) => setImmediate(resolve));
      const client = await system.createClient('ipc://');
      if (typeof client.isConnected() !== 'boolean') process.exit(98);
      process.exit(3);
    },
    3,
  ],
  [
    'returning from main with a started-then-stopped system',
    async (native, dir) => {
      const system = new native.OrvaneSystem(dir);
      await system.start(true);
      await system.createClient('ipc://');
      await system.stop();
    },
    0,
  ],
  [
    'returning from main with a system still started',
    async (native, dir) => {
      const system = new native.OrvaneSystem(dir);
      await system.start(true);
      await system.createClient('ipc://');
      await system.createProvider('ipc://');
    },
    0,
  ],
  [
    "an 'exit' listener that runs after the module's own finds its system closed",
    async (native, dir) => {
      const { inspect } = require('node:util');
      const system = new native.OrvaneSystem(dir);
      await system.start(true);
      process.on('exit', () => {
        const seen = [system.isStarted(), inspect(system.start(true)), inspect(system.createClient('ipc://'))];
        require('node:fs').writeSync(1, JSON.stringify(seen));
      });
      process.exit(3);
    },
    3,
    (stdout) => {
      const [started, start, createClient] = JSON.parse(stdout);
      assert.equal(started, false);
      assert.match(start, /<rejected> Error: object already disposed and unusable/);
      assert.match(createClient, /<rejected> Error: system has to be started/);
    },
  ],
  [
    'an uncaught exception with a started system',
    async (native, dir) => {
      const system = new native.OrvaneSystem(dir);
      await system.start(true);
      await system.createClient('ipc://');
      setImmediate(() => {
        throw new Error('deliberate');
      });
    },
    1,
  ],
];

for (const [label, body, status, checkOutput] of cases) {
  test(label, { timeout: 60000 }, () => {
    const child = runChild(body);
    if (checkOutput) checkOutput(child.stdout);
    assert.equal(child.signal, null, child.stderr);
    assert.equal(child.status, status, child.stderr);
    // Every system was closed on the way out, so its broker took its socket away.
    assert.deepEqual(child.sockets, []);
    if (status !== 1) assert.equal(child.stderr, '');
    else assert.match(child.stderr, /Error: deliberate/);
  });
}
