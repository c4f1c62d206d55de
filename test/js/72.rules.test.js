'use strict';
// Rules, end to end: orvane-broker with rules made by `orvane-broker rule
// add`, peers in processes of their own over TCP (logged-in users), over
// the socket as a local peer that logs in as a user, and over the socket as
// a second local uid that the test creates (root only). Every cell of peer ×
// operation × address is allowed or refused as the rules say, for single,
// bulk and JSON calls, browse, subscriptions and events.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { OrvaneSystem } = require('../..');
const { addUser, watch, stopChild, brokerProgram } = require('./fixtures/tcp-broker');
const { plantingUser, spawnAs } = require('./fixtures/planter');
const { eventInfo } = require('../../schemas');

const passwords = { operator: 'op pass@1', dashboard: 'dash:pass?', machine: 'machine pass' };
const other = plantingUser();  // null without root
const peerScript = path.join(__dirname, 'fixtures', 'rules-peer.js');
const denied = 'OV_PERMISSION_DENIED';

const rules = [
  'dashboard allow read,browse,subscribe plant/**',
  'dashboard deny all plant/secret/**',
  'operator allow read,write,browse plant/line1/**',
  'machine allow read,provide machines/m1/**',
  ...(other ? [`uid:${other.uid} allow read,browse,subscribe plant/line2/**`] : []),
];

function ruleCommand(dir, ...words) {
  return execFileSync(brokerProgram, ['rule', ...words, '--ipc', dir], { encoding: 'utf8' });
}

describe('a broker with rules', () => {
  let dir;
  let broker;
  let output;
  let system;
  let plant;
  const values = new Map([
    ['plant/line1/temp', 20], ['plant/line1/setpoint', 5], ['plant/line2/temp', 30], ['plant/secret/key', 42],
  ]);
  const peers = {};

  async function startPeer(name, remote, user = null) {
    const { child, nextLine, stop } = spawnAs(user, [peerScript, dir, remote]);
    peers[name] = {
      child,
      stop,
      async run(command) {
        child.stdin.write(`${JSON.stringify(command)}\n`);
        return JSON.parse(await nextLine());
      },
    };
  }

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-rules-'));
    for (const [user, password] of Object.entries(passwords)) addUser(path.join(dir, 'users'), user, password);
    for (const rule of rules) assert.match(ruleCommand(dir, 'add', ...rule.split(' ')), /added/);
    const args = ['--ipc', dir, '--tcp', '127.0.0.1:0', '--log', 'info'];
    if (other) args.push('--allow-uid', String(other.uid));
    broker = spawn(brokerProgram, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    output = watch(broker);
    const [, address, fingerprint] = await output.waitFor(/listening on tcp:\/\/(\S+) fingerprint (\S+)/);
    await output.waitFor(new RegExp(`access: ${rules.length} rules from \\S+ in force`));
    if (other) {
      // The owner opens its broker to the second user.
      fs.chmodSync(dir, 0o755);
      fs.chmodSync(path.join(dir, 'broker.sock'), 0o666);
    }

    // The broker's owner provides the plant: no rule names its uid.
    system = new OrvaneSystem(dir);
    await system.start(false);
    plant = await system.createProvider('ipc://');
    await plant.start();
    const childrenOf = (address) => [...new Set([...values.keys()]
      .filter((key) => key.startsWith(`${address}/`)).map((key) => key.slice(address.length + 1).split('/')[0]))];
    await plant.registerNode('plant/**', {
      onRead: (a, data, result) => (values.has(a) ? result.setResult(0, values.get(a)) : result.setResult(-1, null)),
      onWrite: (a, data, result) => {
        values.set(a, data.value);
        result.setResult(0, null);
      },
      onBrowse: (a, result) => result.setResult(0, childrenOf(a), 'arstring'),
    });

    const encode = encodeURIComponent;
    const tcp = (user) => `tcp://${user}:${encode(passwords[user])}@${address}?fingerprint=${fingerprint}`;
    await startPeer('operator over TCP', tcp('operator'));
    await startPeer('dashboard over TCP', tcp('dashboard'));
    await startPeer('dashboard logged in over the socket', `ipc://dashboard:${encode(passwords.dashboard)}@`);
    if (other) await startPeer('a second uid over the socket', 'ipc://', other);
  });

  after(async () => {
    for (const peer of Object.values(peers)) await peer.stop();
    await system?.stop();
    if (broker) await stopChild(broker);
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // What each peer may do: [read line1, read line2, read secret, write line1, browse plant].
  const may = {
    'operator over TCP': [true, false, false, true, true],
    'dashboard over TCP': [true, true, false, false, true],
    'dashboard logged in over the socket': [true, true, false, false, true],
    'a second uid over the socket': [false, true, false, false, true],
  };
  const cells = [
    ['read', ['plant/line1/temp'], 0],
    ['readJson', ['plant/line1/temp'], 0],
    ['readMetadata', ['plant/line1/temp'], 0],
    ['read', ['plant/line2/temp'], 1],
    ['read', ['plant/secret/key'], 2],
    ['readJson', ['plant/secret/key'], 2],
    ['read', ['plant/line1/../secret/key'], 2],
    ['write', ['plant/line1/setpoint', 7], 3],
    ['writeJson', ['plant/line1/setpoint', '8'], 3],
    ['browse', ['plant'], 4],
  ];

  it('lists its rules as they were added', () => {
    assert.deepEqual(ruleCommand(dir, 'list').trim().split('\n'), rules);
  });

  it('allows every cell of peer × operation × address its rules grant, and refuses the others', async () => {
    for (const [name, grants] of Object.entries(may)) {
      if (!peers[name]) continue;
      for (const [method, args, column] of cells) {
        const answer = await peers[name].run({ op: 'call', method, args });
        const label = `${name}: ${method}(${args.join(', ')})`;
        if (grants[column]) {
          assert.equal(answer.error, undefined, label);
        } else {
          assert.match(answer.error ?? 'allowed', new RegExp(denied), label);
        }
      }
    }
  });

  it('answers each entry of a bulk call on its own', async () => {
    const addresses = ['plant/line1/temp', 'plant/line2/temp', 'plant/secret/key'];
    for (const [name, grants] of Object.entries(may)) {
      if (!peers[name]) continue;
      const answer = await peers[name].run({ op: 'call', method: 'bulkRead', args: [addresses] });
      assert.deepEqual(answer.ok.map((entry) => entry.result), grants.slice(0, 3).map((g) => (g ? 'OV_OK' : denied)),
        name);
      const writes = await peers[name].run({ op: 'call', method: 'bulkWrite', args: [['plant/line1/setpoint', 'plant/line2/temp'], [1, 2]] });
      assert.deepEqual(writes.ok.map((entry) => entry.result), [grants[3] ? 'OV_OK' : denied, denied], name);
    }
  });

  it('lists no child a peer may not browse', async () => {
    const expected = {
      'operator over TCP': ['line1'],
      'dashboard over TCP': ['line1', 'line2'],
      'dashboard logged in over the socket': ['line1', 'line2'],
      'a second uid over the socket': ['line2'],
    };
    for (const [name, children] of Object.entries(expected)) {
      if (!peers[name]) continue;
      const answer = await peers[name].run({ op: 'call', method: 'browse', args: ['plant'] });
      assert.deepEqual(answer.ok.value, children, name);
    }
  });

  it('sends no value and no event of a node a subscriber may not read', async () => {
    const watched = ['plant/line1/temp', 'plant/line2/temp', 'plant/secret/key'];
    const subscribers = Object.keys(may).filter((name) => peers[name] && name !== 'operator over TCP');
    for (const name of subscribers) assert.equal((await peers[name].run({ op: 'subscribe', addresses: watched })).ok, 'OV_OK');
    for (let round = 0; round < 5; round++) {
      for (const address of watched) values.set(address, values.get(address) + 1);
      for (const address of watched) {
        assert.equal((await plant.publishEvent(eventInfo({ address, eventType: 'tick' }), round, 'int32')).text, 'OV_OK');
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    for (const name of subscribers) {
      const { ok: seen } = await peers[name].run({ op: 'notifications' });
      for (const [index, address] of watched.entries()) {
        const ofNode = seen.filter((n) => n.address === address);
        if (may[name][index]) {
          assert.ok(ofNode.some((n) => n.kind === 'dataChange'), `${name}: no value of ${address}`);
          assert.ok(ofNode.some((n) => n.kind === 'event'), `${name}: no event of ${address}`);
        } else {
          assert.deepEqual(ofNode.filter((n) => n.kind !== 'error'), [], `${name} got a value of ${address}`);
          assert.ok(ofNode.some((n) => n.code === denied), `${name}: no ${denied} for ${address}`);
        }
      }
    }
  });

  it('lets a provider register only under its provide grants, and says which it refused', async () => {
    const remote = `ipc://machine:${encodeURIComponent(passwords.machine)}@`;
    await startPeer('machine', remote);
    const cases = [['machines/m1/**', 'OV_OK'], ['machines/**', denied], ['**', denied], ['plant/line1/x', denied]];
    for (const [pattern, expected] of cases) {
      const answer = await peers.machine.run({ op: 'provide', pattern });
      assert.equal(answer.ok ?? answer.error.match(/OV_\w+/)?.[0], expected, pattern);
    }
    assert.deepEqual((await peers.machine.run({ op: 'rejected' })).ok, ['**', 'machines/**', 'plant/line1/x']);
    const read = await peers['dashboard over TCP'].run({ op: 'call', method: 'read', args: ['machines/m1/a'] });
    assert.match(read.error, new RegExp(denied));
  });

  // Polls `peer` with `command` until its answer is allowed (or refused) as `allowed` says, for two seconds at most.
  async function answerOnceItIs(peer, command, allowed) {
    const deadline = Date.now() + 2000;
    let answer;
    do {
      answer = await peer.run(command);
    } while ((answer.error === undefined) !== allowed && Date.now() < deadline);
    return answer;
  }

  it('gives a connected uid the rules of the user it is mapped to, and its own again once unmapped', {
    skip: other ? false : 'needs root to create a second uid',
  }, async () => {
    const peer = peers['a second uid over the socket'];
    const uid = `uid:${other.uid}`;
    const ownRule = rules.find((rule) => rule.startsWith(`${uid} `));
    const read = (address) => ({ op: 'call', method: 'read', args: [address] });
    assert.throws(() => ruleCommand(dir, 'map', uid, 'dashboard'), /has rules of its own/);
    assert.match(ruleCommand(dir, 'remove', uid), /removed/);
    assert.match(ruleCommand(dir, 'map', uid, 'dashboard'), /mapped/);
    assert.throws(() => ruleCommand(dir, 'add', ...ownRule.split(' ')), /is mapped to dashboard/);
    // The dashboard's rules, without its password: line 1 now, the secret still not.
    assert.equal((await answerOnceItIs(peer, read('plant/line1/temp'), true)).error, undefined);
    assert.match((await peer.run(read('plant/secret/key'))).error ?? 'allowed', new RegExp(denied));
    assert.match(ruleCommand(dir, 'unmap', uid), /unmapped/);
    assert.match(ruleCommand(dir, 'add', ...ownRule.split(' ')), /added/);
    // Its own rule again: line 2 only, once both changes are read.
    assert.match((await answerOnceItIs(peer, read('plant/line1/temp'), false)).error ?? 'allowed', new RegExp(denied));
    assert.equal((await answerOnceItIs(peer, read('plant/line2/temp'), true)).error, undefined);
  });

  it('takes a rule removed while it runs, at once for the connected sessions, and reloads on SIGHUP', async () => {
    const peer = peers['dashboard over TCP'];
    assert.equal((await peer.run({ op: 'call', method: 'read', args: ['plant/line2/temp'] })).error, undefined);
    assert.match(ruleCommand(dir, 'remove', ...rules[0].split(' ')), /removed/);
    const deadline = Date.now() + 2000;
    let answer;
    do {
      answer = await peer.run({ op: 'call', method: 'read', args: ['plant/line2/temp'] });
    } while (answer.error === undefined && Date.now() < deadline);
    assert.match(answer.error ?? 'still allowed', new RegExp(denied));
    broker.kill('SIGHUP');
    await output.waitFor(/rules reloaded: [\s\S]*rules reloaded: /);
    assert.match(output.output(), /operator may not read 'plant\/line2\/temp'/);
    for (const password of Object.values(passwords)) assert.equal(output.output().includes(password), false);
  });
});

describe("the README's rules example", () => {
  it('runs as written, and the rules listed are the ones it adds', () => {
    const readme = fs.readFileSync(path.join(__dirname, '..', '..', 'README.md'), 'utf8');
    const section = readme.slice(readme.indexOf('\n## Rules: who may do what\n'));
    const lines = /\n```sh\n([\s\S]*?)\n```/.exec(section)[1].split('\n');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-readme-rules-'));
    try {
      const outputs = lines.map((line) => execFileSync('sh', ['-c',
        line.replaceAll('build/bin/orvane-broker', brokerProgram).replaceAll('/srv/orvane', dir)], { encoding: 'utf8' }));
      const added = lines.filter((line) => / rule add /.test(line))
        .map((line) => line.replace(/^.* rule add /, '').replace(/ --ipc .*$/, '').replaceAll("'", ''));
      const listed = outputs[lines.findIndex((line) => / rule list /.test(line))].trim().split('\n');
      assert.deepEqual(listed, added);
      assert.deepEqual(ruleCommand(dir, 'list').trim().split('\n'), added.filter((rule) => !rule.startsWith('dashboard ')));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
