'use strict';
// orvane-bridge to a nats-server that takes only TLS and known users, with
// subject permissions per site: site a may answer its own subjects only,
// site b may read site a but not write it. Credentials come from a file and
// appear in no command line and no output.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBroker, connect } = require('./fixtures/broker');
const { haveNats, startNats } = require('./fixtures/nats');
const { startBridge, haveBridge, bridgeProgram } = require('./fixtures/bridge');
const { watch, stopChild } = require('./fixtures/tcp-broker');
const { spawn } = require('node:child_process');

const skip = (!haveNats && 'needs nats-server') || (!haveBridge && 'orvane-bridge was not built (no libnats)');
const PASSWORD_A = 'site a secret 7f3e';
const PASSWORD_B = 'site b secret 91c2';

// A self-signed certificate for 127.0.0.1, its own CA.
function makeCertificate(dir) {
  const cert = path.join(dir, 'server.pem');
  const key = path.join(dir, 'server.key');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: 'ignore' });
  return { cert, key };
}

function credentialsFile(dir, name, lines) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, `${lines.join('\n')}\n`, { mode: 0o600 });
  return file;
}

describe('orvane-bridge with TLS, credentials and subject permissions', { skip }, () => {
  let dir;
  let nats;
  let siteA;
  let siteB;
  let a;
  let b;
  let tls;
  const bridges = [];

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bridge-sec-'));
    tls = makeCertificate(dir);
    // The deployment's permissions, as the README sets them out.
    nats = await startNats({
      extra: `
tls { cert_file: "${tls.cert}", key_file: "${tls.key}" }
authorization {
  users = [
    { user: site-a, password: "${PASSWORD_A}",
      permissions: { subscribe: ["ovb.a.>", "_INBOX.>"], publish: { deny: [">"] }, allow_responses: true } }
    { user: site-b, password: "${PASSWORD_B}",
      permissions: { subscribe: ["ovb.b.>", "_INBOX.>"],
                     publish: ["ovb.a.read.>", "ovb.a.browse.>", "ovb.a.meta.>", "ovb.a.bulk.read"],
                     allow_responses: true } }
  ]
}`,
    });
    siteA = await startBroker({ memory: ['mem/**'] });
    siteB = await startBroker({ memory: [] });
    a = await connect(siteA.ipcPath);
    b = await connect(siteB.ipcPath);
    await a.client.create('mem/x', 1, 'int32');
    const url = nats.url.replace('nats://', 'tls://');
    const files = {
      a: credentialsFile(dir, 'a.credentials', ['# site a', 'user = site-a', `password = ${PASSWORD_A}`]),
      b: credentialsFile(dir, 'b.credentials', ['user=site-b', `password=${PASSWORD_B}`]),
    };
    bridges.push(await startBridge({ ipcPath: siteA.ipcPath, site: 'a', nats: url,
      args: ['--credentials', files.a, '--tls-ca', tls.cert, '--request-timeout', '1500'] }));
    bridges.push(await startBridge({ ipcPath: siteB.ipcPath, site: 'b', nats: url, imports: ['a'],
      args: ['--credentials', files.b, '--tls-ca', tls.cert, '--request-timeout', '1500'] }));
  });

  after(async () => {
    for (const bridge of bridges) await bridge.stop();
    await a?.system.stop();
    await b?.system.stop();
    await siteA?.stop();
    await siteB?.stop();
    await nats?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('reads over TLS what the permissions allow and is refused a write', async () => {
    assert.deepStrictEqual({ ...(await b.client.read('sites/a/mem/x')) }, { value: 1, type: 'int32' });
    assert.deepStrictEqual((await b.client.bulkRead(['sites/a/mem/x'])).map((r) => r.value), [1]);
    await assert.rejects(b.client.write('sites/a/mem/x', 2, 'int32'), { code: 'OV_PERMISSION_DENIED' });
    assert.equal((await a.client.read('mem/x')).value, 1, 'the refused write did not reach site a');
  });

  it('keeps the credentials out of command lines and output', () => {
    for (const bridge of bridges) {
      const commandLine = fs.readFileSync(`/proc/${bridge.child.pid}/cmdline`, 'utf8');
      for (const secret of [PASSWORD_A, PASSWORD_B]) {
        assert.ok(!commandLine.includes(secret));
        assert.ok(!bridge.output().includes(secret));
      }
    }
  });

  it('refuses a credentials file others can read, and a plain link to a TLS server', async () => {
    const open = path.join(dir, 'open.credentials');
    fs.writeFileSync(open, `user=site-a\npassword=${PASSWORD_A}\n`, { mode: 0o666 });
    fs.chmodSync(open, 0o666);
    const cases = [
      { args: ['--credentials', open, '--tls-ca', tls.cert], pattern: /open\.credentials/ },
      { args: ['--credentials', path.join(dir, 'missing')], pattern: /missing/ },
    ];
    for (const c of cases) {
      const child = spawn(bridgeProgram, ['--ipc', siteA.ipcPath, '--site', 'a', '--nats', nats.url, ...c.args],
        { stdio: ['ignore', 'pipe', 'pipe'] });
      const output = watch(child);
      const code = await new Promise((resolve) => child.once('exit', resolve));
      assert.notEqual(code, 0, output.output());
      assert.match(output.output(), c.pattern);
      assert.ok(!output.output().includes(PASSWORD_A));
    }
    // Without TLS the server refuses the link: the bridge says so, without
    // a credential, and ends.
    const files = credentialsFile(dir, 'c.credentials', ['user=site-a', `password=${PASSWORD_A}`]);
    const child = spawn(bridgeProgram, ['--ipc', siteA.ipcPath, '--site', 'a', '--nats', nats.url,
      '--credentials', files], { stdio: ['ignore', 'pipe', 'pipe'] });
    const output = watch(child);
    try {
      const code = await new Promise((resolve) => child.once('exit', resolve));
      assert.notEqual(code, 0, output.output());
      assert.match(output.output(), /NATS link closed/);
      assert.ok(!output.output().includes(PASSWORD_A));
    } finally {
      await stopChild(child);
    }
  });
});
