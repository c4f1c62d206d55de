'use strict';
// IPC trust: a client or provider talks only to a broker in a directory
// that no other user can write to, run by its own user (or root, or a uid
// named in the remote string). A listener planted by another local user
// receives nothing, not even the hello, and every call says why.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { rootDir } = require('./fixtures/broker');
const { rejectsWith } = require('./fixtures/expect');
const { plantingUser, plant } = require('./fixtures/planter');

const { OrvaneSystem } = require(rootDir);
const user = plantingUser();
const skip = user === null ? 'needs root to act as another local user' : false;

let base;

before(() => {
  if (skip) return;
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-trust-'));
  fs.chmodSync(base, 0o711);  // the planter may pass through, not list or create
});

after(() => {
  if (base) fs.rmSync(base, { recursive: true, force: true });
});

// A directory of the planting user that everyone may write to, as an
// attacker would leave the default /tmp/orvane-<uid> for its victim.
function plantersDirectory(name) {
  const dir = path.join(base, name);
  fs.mkdirSync(dir);
  fs.chownSync(dir, user.uid, user.gid);
  fs.chmodSync(dir, 0o777);
  return dir;
}

// Everything a victim would do on `ipcPath`; each is refused before a byte
// is sent.
async function expectRefused(ipcPath) {
  const system = new OrvaneSystem(ipcPath);
  await system.start(false);
  try {
    const client = await system.createClient('ipc://');
    await rejectsWith(client.write('plant/secret', 'top secret'), Error, 'OV_PERMISSION_DENIED');
    await rejectsWith(client.read('plant/value'), Error, 'OV_PERMISSION_DENIED');
    assert.equal(client.isConnected(), false);
    const provider = await system.createProvider('ipc://');
    const calls = [];
    await provider.registerNode('plant/**', { onRead: (address) => calls.push(address) });
    await rejectsWith(provider.start(), Error, 'OV_PERMISSION_DENIED');
    assert.equal(provider.isConnected(), false);
    assert.deepEqual(calls, []);
  } finally {
    await system.stop();
  }
}

const cases = [
  {
    name: 'a socket in a directory that other users can write to',
    setUp: () => {
      const dir = plantersDirectory('writable');
      return { listenAt: path.join(dir, 'broker.sock'), ipcPath: dir };
    },
  },
  {
    name: 'a socket of another user moved into a private directory',
    setUp: () => {
      const own = fs.mkdtempSync(path.join(base, 'private-'));  // ours, mode 0700
      const staging = plantersDirectory('staging');
      return {
        listenAt: path.join(staging, 'broker.sock'),
        ipcPath: own,
        // The directory check passes; only the listener's uid gives it away.
        afterListening: () => fs.renameSync(path.join(staging, 'broker.sock'), path.join(own, 'broker.sock')),
      };
    },
  },
];

for (const c of cases) {
  test(`clients and providers refuse ${c.name}`, { skip }, async () => {
    const setup = c.setUp();
    const planter = await plant(user, setup.listenAt);
    try {
      if (setup.afterListening) setup.afterListening();
      await expectRefused(setup.ipcPath);
      assert.equal(await planter.bytesReceived(), 0, 'the planted listener received data');
    } finally {
      await planter.stop();
    }
  });
}

test('a broker uid named in the remote string is trusted', { skip }, async () => {
  const own = fs.mkdtempSync(path.join(base, 'allowed-'));
  fs.chownSync(own, user.uid, user.gid);
  const planter = await plant(user, path.join(own, 'broker.sock'));
  const system = new OrvaneSystem(own);
  await system.start(false);
  try {
    const refused = await system.createClient('ipc://');
    await rejectsWith(refused.read('x'), Error, 'OV_PERMISSION_DENIED');
    assert.equal(await planter.bytesReceived(), 0);
    // Trusted now: the client speaks (its hello) to the listener, which
    // never answers, so the client stays unconnected.
    const trusting = await system.createClient(`ipc://?brokerUid=${user.uid}`);
    assert.equal(trusting.isConnected(), false);
    assert.ok((await planter.bytesReceived()) > 0, 'the trusted listener heard nothing');
  } finally {
    await system.stop();
    await planter.stop();
  }
});
