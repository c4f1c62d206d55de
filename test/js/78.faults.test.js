'use strict';
// Faults around a running system, each bounded in time, and each request
// getting exactly one answer: a provider killed while requests and a
// subscription wait on it, a provider or client stopped (SIGSTOP), a
// subscriber too slow to take its notifications, an IPC directory on a file
// system that is full, and one that its user may not write or search, from
// the start or from some moment on.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const { startBroker, rootDir } = require('./fixtures/broker');
const { startClient, bounded } = require('./fixtures/provider-client');
const { rejectsWith } = require('./fixtures/expect');
const { plantingUser, systemAs } = require('./fixtures/planter');
const { subscriptionProperties } = require('../../schemas');

const { OrvaneSystem } = require(rootDir);

// A process of fixtures/<script>; its stdout lines reach `lines`.
function startChild(script, args, nodeOptions = []) {
  const child = spawn(process.execPath, [...nodeOptions, path.join(__dirname, 'fixtures', script), ...args],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const waiter of waiters.slice()) waiter();
  });
  const waitFor = (predicate, label) => bounded(new Promise((resolve) => {
    const check = () => {
      if (!predicate(lines)) return;
      waiters.splice(waiters.indexOf(check), 1);
      resolve();
    };
    waiters.push(check);
    check();
  }), label);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return { child, lines, waitFor, exited };
}

describe('a provider killed while requests wait on it', () => {
  test('every waiting request is answered once with the loss, and the addresses are free again', async () => {
    const broker = await startBroker({ memory: ['mem/**'] });
    const clients = [];
    try {
      const holder = startChild('holding-provider.js', [broker.ipcPath, 'held/**']);
      await holder.waitFor((lines) => lines.includes('ready'), 'holding provider ready');
      for (let i = 0; i < 4; i += 1) clients.push(await startClient(broker.ipcPath));
      await clients[0].call('create', 'mem/kept', 7, 'int32');
      // The subscription's first sample of held/s waits on the provider too.
      const subscription = await clients[3].subscribe(
        subscriptionProperties({ id: 'held', samplingIntervalMs: 20, publishIntervalMs: 10 }), 'held/s');
      // One of each: a read, a write, and a bulk read mixing the held node
      // with one of another provider, each from a client thread of its own.
      const calls = [
        clients[0].call('read', 'held/a').then((v) => ({ value: v }), (e) => ({ error: e })),
        clients[1].call('write', 'held/b', 1, 'int32').then((v) => ({ value: v }), (e) => ({ error: e })),
        clients[2].call('bulkRead', ['held/c', 'mem/kept']).then((v) => ({ value: v }), (e) => ({ error: e })),
      ];
      await holder.waitFor((lines) => ['held/a', 'held/b', 'held/c', 'held/s'].every((a) => lines.includes(`held ${a}`)),
        'the four requests held');
      holder.child.kill('SIGKILL');
      await bounded(holder.exited, 'holding provider exit');
      const [read, write, bulk] = await Promise.all(calls);
      assert.equal(read.error?.message, 'OV_COMMUNICATION_ERROR');
      assert.equal(write.error?.message, 'OV_COMMUNICATION_ERROR');
      assert.deepEqual(bulk.value.map((entry) => [entry.address, entry.result.text]),
        [['held/c', 'OV_COMMUNICATION_ERROR'], ['mem/kept', 'OV_OK']]);
      assert.equal(bulk.value[1].value, 7);
      // The subscriber hears of the loss as a bad code, not as silence.
      const notification = await subscription.next();
      assert.equal(notification.result.text, 'OV_COMMUNICATION_ERROR');
      // Nobody serves held/** any more, and the broker serves the rest.
      await assert.rejects(clients[0].call('read', 'held/a'), { message: 'OV_INVALID_ADDRESS' });
      assert.equal((await clients[1].call('read', 'mem/kept')).value, 7);
    } finally {
      for (const client of clients) await client.close();
      await broker.stop();
    }
  });
});

// Heartbeats announce a peer's idle limit (5 s by default, the first after
// 2 s); the broker drops a peer silent for one and a half times that.
const HEARTBEAT_ANNOUNCED_MS = 2500;

describe('a peer stopped with SIGSTOP', () => {
  test('a stopped provider is dropped within its idle limit: a read waiting on it gets the loss, not a timeout',
    async () => {
      const broker = await startBroker({ memory: [] });
      const system = new OrvaneSystem(broker.ipcPath);
      const holder = startChild('holding-provider.js', [broker.ipcPath, 'held/**']);
      try {
        await holder.waitFor((lines) => lines.includes('ready'), 'holding provider ready');
        await new Promise((resolve) => setTimeout(resolve, HEARTBEAT_ANNOUNCED_MS));
        holder.child.kill('SIGSTOP');
        await system.start(false);
        // Far longer than the silence limit: only the broker's drop ends the call.
        const client = await system.createClient('ipc://?requestTimeout=30000');
        await rejectsWith(client.read('held/a'), Error, 'OV_COMMUNICATION_ERROR');
        await rejectsWith(client.read('held/a'), Error, 'OV_INVALID_ADDRESS');
      } finally {
        holder.child.kill('SIGKILL');
        await system.stop();
        await broker.stop();
      }
    });

  test('a stopped client is dropped, and once it runs again it reconnects and gets its subscription back', async () => {
    const broker = await startBroker({ memory: ['mem/**'], args: ['--log', 'warning'] });
    const system = new OrvaneSystem(broker.ipcPath);
    try {
      await system.start(false);
      const writer = await system.createClient('ipc://');
      await writer.create('mem/stopped', '0', 'string');
      const subscriber = startChild('slow-subscriber.js', [broker.ipcPath, 'mem/stopped']);
      await subscriber.waitFor((lines) => lines.includes('ready'), 'subscriber ready');
      await new Promise((resolve) => setTimeout(resolve, HEARTBEAT_ANNOUNCED_MS));
      subscriber.child.kill('SIGSTOP');
      await bounded((async () => {
        while (!/silent for \d+ ms, dropped/.test(broker.stderr())) await new Promise((r) => setTimeout(r, 50));
      })(), 'the broker dropping the stopped client', 15000);
      subscriber.child.kill('SIGCONT');
      await writer.write('mem/stopped', 'after', 'string');
      await subscriber.waitFor((lines) => lines.some((l) => l.startsWith('{') && JSON.parse(l).value === 'after'),
        'a change after the client came back');
      subscriber.child.kill('SIGTERM');
      await bounded(subscriber.exited, 'subscriber exit');
    } finally {
      await system.stop();
      await broker.stop();
    }
  });
});

describe('a subscriber that keeps nothing but its callback', () => {
  test('keeps receiving across forced collections: the open subscription holds its client', async () => {
    const broker = await startBroker({ memory: ['mem/**'] });
    const system = new OrvaneSystem(broker.ipcPath);
    try {
      await system.start(false);
      const writer = await system.createClient('ipc://');
      await writer.create('mem/watched', '0', 'string');
      const subscriber = startChild('slow-subscriber.js', [broker.ipcPath, 'mem/watched'], ['--expose-gc']);
      await subscriber.waitFor((lines) => lines.includes('ready'), 'subscriber ready');
      for (let n = 1; n <= 5; n += 1) {
        await new Promise((resolve) => setTimeout(resolve, 60));
        await writer.write('mem/watched', String(n), 'string');
        await subscriber.waitFor((lines) => lines.some((l) => l.startsWith('{') && JSON.parse(l).value === String(n)),
          `change ${n} after collections`);
      }
      subscriber.child.kill('SIGTERM');
      await bounded(subscriber.exited, 'subscriber exit');
    } finally {
      await system.stop();
      await broker.stop();
    }
  });
});

describe('a subscriber that stops taking its notifications', () => {
  test('its changes are bounded and counted while it is stopped, and it gets the latest once it runs again',
    async () => {
      const broker = await startBroker({ memory: ['mem/**'] });
      const { OrvaneSystem: System } = require(rootDir);
      const system = new System(broker.ipcPath);
      try {
        await system.start(false);
        const writer = await system.createClient('ipc://');
        // Large values, so that the stopped subscriber's socket fills.
        const valueOf = (n) => `${n}:${'x'.repeat(2000)}`;
        await writer.create('mem/fast', valueOf(0), 'string');
        const subscriber = startChild('slow-subscriber.js', [broker.ipcPath, 'mem/fast']);
        await subscriber.waitFor((lines) => lines.includes('ready'), 'subscriber ready');
        subscriber.child.kill('SIGSTOP');
        const writes = 3000;
        for (let n = 1; n <= writes; n += 1) await writer.write('mem/fast', valueOf(n), 'string');
        // The broker keeps serving others while the subscriber is stopped.
        assert.equal((await writer.read('mem/fast')).value, valueOf(writes));
        subscriber.child.kill('SIGCONT');
        const notes = () => subscriber.lines.filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
        const numberOf = (note) => Number(note.value.split(':')[0]);
        try { await subscriber.waitFor(() => notes().some((note) => numberOf(note) === writes), 'the last change'); } catch (e) { const n = notes(); console.log('DEBUG', n.length, JSON.stringify(n.slice(-3).map((x) => [x.code, x.kind, numberOf(x), x.discarded]))); throw e; }
        const changes = notes().filter((note) => note.kind === 'dataChange').slice(1);  // after the first value
        const numbers = changes.map(numberOf);
        assert.deepEqual(numbers, numbers.slice().sort((a, b) => a - b), 'changes in order');
        const discarded = changes.reduce((sum, note) => sum + note.discarded, 0);
        assert.ok(discarded > 0, 'the stopped subscriber lost changes to its queue');
        // Nothing vanished without a trace: every change was sent or counted.
        assert.equal(changes.length + discarded, writes);
        subscriber.child.kill('SIGTERM');
        await bounded(subscriber.exited, 'subscriber exit');
      } finally {
        await system.stop();
        await broker.stop();
      }
    });
});

// A tmpfs of a few inodes, filled: creating the IPC directory, its lock file
// or its socket fails with ENOSPC. Mounting needs root.
function fullFileSystem(t) {
  if (process.getuid() !== 0) return t.skip('mounting a small file system needs root'), null;
  const mountPoint = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-full-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k,nr_inodes=4', 'tmpfs', mountPoint], { stdio: 'ignore' });
  } catch {
    fs.rmdirSync(mountPoint);
    return t.skip('tmpfs cannot be mounted here'), null;
  }
  for (let i = 0; ; i += 1) {
    try {
      fs.writeFileSync(path.join(mountPoint, `filler-${i}`), Buffer.alloc(16 * 1024));
    } catch {
      break;
    }
  }
  t.after(() => {
    execFileSync('umount', [mountPoint]);
    fs.rmdirSync(mountPoint);
  });
  return mountPoint;
}

describe('an IPC directory on a full file system', () => {
  test('start(true) rejects with a code, leaves the system unstarted, and a later start elsewhere works', async (t) => {
    const full = fullFileSystem(t);
    if (full === null) return;
    const system = new OrvaneSystem(path.join(full, 'ipc'));
    await assert.rejects(bounded(system.start(true), 'start on a full file system'), (error) => {
      assert.match(error.message, /^OV_[A-Z_]+$/);
      return true;
    });
    assert.equal(system.isStarted(), false);
    // Nothing of the failed start is left behind to hold a directory
    // elsewhere: a system on a good directory starts and serves.
    const good = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-good-'));
    t.after(() => fs.rmSync(good, { recursive: true, force: true }));
    const other = new OrvaneSystem(good);
    await other.start(true);
    const client = await other.createClient('ipc://');
    await rejectsWith(client.read('nobody/here'), Error, 'OV_INVALID_ADDRESS');
    await other.stop();
  });
});

// The tests run as root, whom no permission stops: another, unprivileged
// user runs these systems (fixtures/planter.js). Null without root.
const unprivileged = plantingUser();

// A directory of root's, below one that everyone may search.
function rootsDirectory(t, mode) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-unwritable-'));
  fs.chmodSync(top, 0o755);
  t.after(() => fs.rmSync(top, { recursive: true, force: true }));
  const dir = path.join(top, 'dir');
  fs.mkdirSync(dir);
  fs.chmodSync(dir, mode);
  return dir;
}

describe('an IPC directory its user cannot write, as an unprivileged user', () => {
  const cases = [
    { what: 'a directory it may search but not write', mode: 0o755, below: '' },
    { what: 'a directory it cannot even search', mode: 0o700, below: '' },
    { what: 'a missing directory inside one it cannot write', mode: 0o755, below: 'ipc' },
    { what: 'a missing directory inside one it cannot search', mode: 0o700, below: 'ipc' },
  ];
  for (const { what, mode, below } of cases) {
    test(`${what}: start(true) is refused, clients and providers answer as without a broker`, async (t) => {
      if (unprivileged === null) return t.skip('running as another user needs root');
      const ipcPath = path.join(rootsDirectory(t, mode), below);
      const system = systemAs(unprivileged, ipcPath);
      t.after(() => system.stop());
      assert.deepEqual(await system.run({ op: 'start', broker: true }), { error: 'OV_PERMISSION_DENIED' });
      // Without a broker of its own the system runs, and its peers say that
      // none answers: a client's read is refused, a provider's start
      // succeeds and keeps trying in the background.
      assert.deepEqual(await system.run({ op: 'start', broker: false }), { ok: 'OV_OK' });
      assert.deepEqual(await system.run({ op: 'read', address: 'u/value' }), { error: 'OV_CLIENT_NOT_CONNECTED' });
      assert.deepEqual(await system.run({ op: 'provide', address: 'u/value' }), { ok: 'registered' });
      assert.deepEqual(await system.run({ op: 'stop' }), { ok: 'OV_OK' });
      if (below !== '') assert.equal(fs.existsSync(ipcPath), false);
    });
  }

  test('a directory that becomes unwritable, then unsearchable, while its broker runs: every peer is still served',
    async (t) => {
      if (unprivileged === null) return t.skip('running as another user needs root');
      const ipcPath = rootsDirectory(t, 0o700);
      fs.chownSync(ipcPath, unprivileged.uid, unprivileged.gid);
      // The broker in one process; the peers in another, which reach it
      // through the socket (those of the broker's own process would take
      // its in-process channel).
      const broker = systemAs(unprivileged, ipcPath);
      const peers = systemAs(unprivileged, ipcPath);
      t.after(() => Promise.all([peers.stop(), broker.stop()]));
      assert.deepEqual(await broker.run({ op: 'start', broker: true }), { ok: 'OV_OK' });
      assert.deepEqual(await peers.run({ op: 'start', broker: false }), { ok: 'OV_OK' });
      assert.deepEqual(await peers.run({ op: 'provide', address: 'u/before' }), { ok: 'registered' });
      assert.deepEqual(await peers.run({ op: 'read', address: 'u/before' }), { ok: 'served' });

      fs.chmodSync(ipcPath, 0o500);
      assert.deepEqual(await peers.run({ op: 'readAgain', address: 'u/before' }), { ok: ['served'] });
      // Connecting needs the socket only: new clients and providers come in.
      assert.deepEqual(await peers.run({ op: 'read', address: 'u/before' }), { ok: 'served' });
      assert.deepEqual(await peers.run({ op: 'provide', address: 'u/after' }), { ok: 'registered' });
      assert.deepEqual(await peers.run({ op: 'read', address: 'u/after' }), { ok: 'served' });

      fs.chmodSync(ipcPath, 0o000);
      assert.deepEqual(await peers.run({ op: 'readAgain', address: 'u/after' }),
        { ok: ['served', 'served', 'served'] });
      assert.deepEqual(await peers.run({ op: 'read', address: 'u/after' }), { error: 'OV_CLIENT_NOT_CONNECTED' });
      // The broker's own process needs no socket.
      assert.deepEqual(await broker.run({ op: 'read', address: 'u/after' }), { ok: 'served' });

      // Stopping cannot remove the socket; a new broker cannot either, and
      // says so, until the directory is writable again.
      fs.chmodSync(ipcPath, 0o500);
      assert.deepEqual(await peers.run({ op: 'stop' }), { ok: 'OV_OK' });
      assert.deepEqual(await broker.run({ op: 'stop' }), { ok: 'OV_OK' });
      assert.deepEqual(await broker.run({ op: 'start', broker: true }), { error: 'OV_PERMISSION_DENIED' });
      fs.chmodSync(ipcPath, 0o700);
      assert.deepEqual(await broker.run({ op: 'start', broker: true }), { ok: 'OV_OK' });
      assert.deepEqual(await peers.run({ op: 'start', broker: false }), { ok: 'OV_OK' });
      assert.deepEqual(await peers.run({ op: 'provide', address: 'u/again' }), { ok: 'registered' });
      assert.deepEqual(await peers.run({ op: 'read', address: 'u/again' }), { ok: 'served' });
      assert.deepEqual(await peers.run({ op: 'stop' }), { ok: 'OV_OK' });
      assert.deepEqual(await broker.run({ op: 'stop' }), { ok: 'OV_OK' });
    });
});
