'use strict';
// The broker on one host, its provider and client on another: two network
// namespaces joined by a veth pair, made and removed by this test, and
// addresses that exist only inside them. Needs root (CI runs as root) and
// iproute2; skipped otherwise.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { addUser, watch, stopChild, brokerProgram } = require('./fixtures/tcp-broker');
const { ip, canUseNamespaces } = require('./fixtures/netns');

// A command inside a namespace, as a child process.
function inNamespace(namespace, command, args) {
  return spawn('ip', ['netns', 'exec', namespace, command, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
}

it('serves a provider and a client that reach the broker from another host',
  { skip: !canUseNamespaces && 'needs root and ip' }, async () => {
    // Names unique to this run; a /30 of 10.x.y.z that nothing else here uses,
    // and that no route outside the namespaces knows.
    const tag = crypto.randomBytes(3).toString('hex');
    const brokerHost = `orvane-b-${tag}`;
    const remoteHost = `orvane-r-${tag}`;
    const [x, y] = crypto.randomBytes(2);
    const brokerAddress = `10.${200 + (x % 50)}.${y}.1`;
    const remoteAddress = `10.${200 + (x % 50)}.${y}.2`;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-hosts-'));
    const children = [];
    try {
      ip('netns', 'add', brokerHost);
      ip('netns', 'add', remoteHost);
      ip('link', 'add', `ovb${tag}`, 'type', 'veth', 'peer', 'name', `ovr${tag}`);
      ip('link', 'set', `ovb${tag}`, 'netns', brokerHost);
      ip('link', 'set', `ovr${tag}`, 'netns', remoteHost);
      for (const [namespace, device, address] of [
        [brokerHost, `ovb${tag}`, brokerAddress],
        [remoteHost, `ovr${tag}`, remoteAddress],
      ]) {
        ip('-n', namespace, 'addr', 'add', `${address}/30`, 'dev', device);
        ip('-n', namespace, 'link', 'set', device, 'up');
        ip('-n', namespace, 'link', 'set', 'lo', 'up');
      }

      addUser(path.join(dir, 'users'), 'field', 'over the wire');
      const broker = inNamespace(brokerHost, brokerProgram,
        ['--ipc', dir, '--tcp', `${brokerAddress}:7600`, '--memory', 'mem/**']);
      children.push(broker);
      const [, fingerprint] = await watch(broker).waitFor(/listening on tcp:\/\/\S+ fingerprint (\S+)/);
      const remote = `tcp://field:over%20the%20wire@${brokerAddress}:7600?fingerprint=${fingerprint}`;

      const provider = inNamespace(remoteHost, process.execPath,
        [path.join(__dirname, 'fixtures', 'tcp-provider-child.js'), remote, 'field']);
      children.push(provider);
      const providerOutput = watch(provider);
      const [ready] = await providerOutput.waitFor(/ready|refused \S+/);
      assert.equal(ready, 'ready', providerOutput.output());

      const client = inNamespace(remoteHost, process.execPath,
        [path.join(__dirname, 'fixtures', 'tcp-client-check.js'), remote, 'field']);
      children.push(client);
      const clientOutput = watch(client);
      const [verdict] = await clientOutput.waitFor(/^(ok|failed.*)$/m);
      assert.equal(verdict, 'ok', clientOutput.output());
    } finally {
      for (const child of children.reverse()) await stopChild(child);
      for (const namespace of [brokerHost, remoteHost]) {
        try {
          ip('netns', 'del', namespace);  // takes the veth pair with it
        } catch {
          // never made
        }
      }
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
