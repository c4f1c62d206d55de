'use strict';
// The broker's TCP side under attack while local peers work:
//
//   node reliability/front-door.js [--seconds 10] [--idle 1000] [--handshakes 32] [--logins 160]
//
// An orvane-broker listening on TCP gets <idle> TCP connections that never
// say anything (each one the broker drops is opened again), <handshakes>
// loops of TLS handshakes that hang up, and <logins> loops of wrong
// logins, each from a source address of its own, all from 127.0.0.0/8
// addresses other than 127.0.0.1. Meanwhile a client process reads a memory
// node over IPC back to back, and this process logs in as a real user
// from 127.0.0.1 every half second. The IPC reads' p99 must stay within 5x
// their p99 before the attack, and every real login must succeed within 2 s;
// exits 1 when either does not hold.

const rig = require('./lib/rig');
const { startTcpBroker } = require('../test/js/fixtures/tcp-broker');
const { OrvaneSystem } = require('..');

const P99_FACTOR = 5;
const LOGIN_LIMIT_MS = 2000;
const kPassword = 'a real password';

function readFor(dir, seconds) {
  return new Promise((resolve, reject) => {
    let summary = null;
    rig.startPeer('ipc-reader.js', [dir, String(seconds)], {
      onLine: (line) => { if (line.startsWith('{')) summary = JSON.parse(line); },
    }).then(({ child }) => {
      const done = () => (summary ? resolve(summary) : reject(new Error('the IPC reader gave no summary')));
      if (child.exitCode !== null) done();
      else child.once('exit', done);
    }, reject);
  });
}

async function timedLogin(system, remote) {
  const start = process.hrtime.bigint();
  const client = await system.createClient(remote);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  // Logged-in clients stay connected until the system stops.
  return { ok: client.isConnected(), ms };
}

async function main() {
  const opts = rig.options({ seconds: 10, idle: 1000, handshakes: 32, logins: 160 });
  const broker = await startTcpBroker({ users: { real: kPassword }, memory: ['mem/**'] });
  const port = broker.address.slice(broker.address.lastIndexOf(':') + 1);
  const remote = broker.remote('real', kPassword);
  const system = new OrvaneSystem(broker.dir);
  await system.start(false);
  const { pid } = broker;
  try {
    const quietLogin = await timedLogin(system, remote);
    const quiet = await readFor(broker.dir, opts.seconds / 2);

    const last = {};
    const flood = (mode, amount, first) => rig.startPeer('front-door-flood.js', [mode, port, String(amount), first],
      { onLine: (line) => { if (line.startsWith('{')) last[mode] = JSON.parse(line); } });
    const floods = [await flood('idle', opts.idle, '127.0.2.1'), await flood('handshake', opts.handshakes, '127.0.3.1'),
      await flood('login', opts.logins, '127.0.4.1')];
    await rig.sleep(2000); // for the floods to build up
    const cpuBefore = rig.cpuSeconds(pid);
    const before = JSON.parse(JSON.stringify(last));
    const wallBefore = Date.now();
    const reading = readFor(broker.dir, opts.seconds);
    const logins = [];
    const loginsEnd = Date.now() + opts.seconds * 1000;
    while (Date.now() < loginsEnd) {
      logins.push(await timedLogin(system, remote));
      await rig.sleep(500);
    }
    const loaded = await reading;
    const wall = (Date.now() - wallBefore) / 1000;
    const cpu = (100 * (rig.cpuSeconds(pid) - cpuBefore)) / wall;
    const after = JSON.parse(JSON.stringify(last));
    const rate = (mode, key) => (after[mode] && before[mode] ? Math.round((after[mode][key] - before[mode][key]) / wall)
      : '?');
    for (const peer of floods) await peer.stop();

    const slowest = Math.max(...logins.map((l) => l.ms));
    const failed = logins.filter((l) => !l.ok).length;
    const figures = {
      'quiet IPC read p50 / p99 µs': `${Math.round(quiet.p50)} / ${Math.round(quiet.p99)}`,
      'attacked IPC read p50 / p99 µs': `${Math.round(loaded.p50)} / ${Math.round(loaded.p99)}`,
      'p99 factor (must be <= 5)': (loaded.p99 / quiet.p99).toFixed(2),
      'IPC read errors': quiet.errors + loaded.errors,
      'quiet login ms': Math.round(quietLogin.ms),
      'real logins under attack: failed of tried / slowest ms (must be 0 / < 2000)':
        `${failed} of ${logins.length} / ${Math.round(slowest)}`,
      'idle connections open at the end': after.idle ? after.idle.open : '?',
      'idle connections dropped by the broker per second': rate('idle', 'droppedByBroker'),
      'handshakes per second': rate('handshake', 'handshakes'),
      'wrong logins answered per second': rate('login', 'logins'),
      'broker CPU under attack (% of one core)': Math.round(cpu),
    };
    for (const [name, value] of Object.entries(figures)) console.log(`${name.padEnd(70)} ${value}`);
    const held = quietLogin.ok && failed === 0 && slowest < LOGIN_LIMIT_MS && loaded.p99 <= P99_FACTOR * quiet.p99 &&
      quiet.errors + loaded.errors === 0;
    process.exitCode = held ? 0 : 1;
  } finally {
    await system.stop();
    await broker.stop();
  }
}

main().catch((error) => {
  console.error(error.stack);
  process.exit(1);
});
