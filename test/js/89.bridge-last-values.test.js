'use strict';
// The last values of a site in its JetStream key-value bucket: mirrored
// while the site runs, still readable from the bucket once it is offline,
// and then marked stale (their time and OV_RESOURCE_UNAVAILABLE), never
// passed off as fresh.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { startBroker, connect } = require('./fixtures/broker');
const { haveNats, startNats } = require('./fixtures/nats');
const { startBridge, haveBridge, bridgeProgram } = require('./fixtures/bridge');

const skip = (!haveNats && 'needs nats-server') || (!haveBridge && 'orvane-bridge was not built (no libnats)');

// `orvane-bridge last`: its exit code and one parsed line per address.
function lastValues(natsUrl, site, addresses) {
  return new Promise((resolve) => {
    execFile(bridgeProgram, ['last', '--nats', natsUrl, '--site', site, ...addresses], (error, stdout) => {
      resolve({ code: error ? error.code : 0, lines: stdout.trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) });
    });
  });
}

async function until(check, what) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`no ${what} within 10 s`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

it('keeps a site\'s last values readable, and stale, while the site is offline', { skip }, async (t) => {
  const nats = await startNats({ jetstream: true });
  t.after(() => nats.stop());
  const site = await startBroker({ memory: ['mem/**'] });
  t.after(() => site.stop());
  const { system, client } = await connect(site.ipcPath);
  t.after(() => system.stop());
  await client.create('mem/line/speed', 12.5, 'double');
  await client.create('mem/line/count', 2n ** 62n, 'int64');
  await client.create('mem/name', 'press "7"', 'string');
  const bridge = await startBridge({ ipcPath: site.ipcPath, site: 'a', nats: nats.url,
    args: ['--mirror', 'mem/**', '--mirror-interval', '100'] });
  t.after(() => bridge.stop());

  const addresses = ['mem/line/speed', 'mem/line/count', 'mem/name'];
  await client.write('mem/line/speed', 13.25, 'double');
  const live = await until(async () => {
    const last = await lastValues(nats.url, 'a', addresses);
    return last.code === 0 && last.lines[0].value === 13.25 ? last : null;
  }, 'mirrored value');
  assert.deepStrictEqual(live.lines.map(({ value, type, code, stale }) => ({ value, type, code, stale })), [
    { value: 13.25, type: 'double', code: 'OV_OK', stale: false },
    { value: String(2n ** 62n), type: 'int64', code: 'OV_OK', stale: false },
    { value: 'press "7"', type: 'string', code: 'OV_OK', stale: false },
  ]);
  for (const line of live.lines) assert.ok(Math.abs(line.timestamp - Date.now()) < 60000, JSON.stringify(line));

  // The site goes offline: the same values, with their own times, stale.
  await bridge.stop();
  const offline = await lastValues(nats.url, 'a', addresses);
  assert.equal(offline.code, 0);
  assert.deepStrictEqual(offline.lines.map(({ value, timestamp }) => ({ value, timestamp })),
    live.lines.map(({ value, timestamp }) => ({ value, timestamp })));
  for (const line of offline.lines) {
    assert.equal(line.stale, true);
    assert.equal(line.code, 'OV_RESOURCE_UNAVAILABLE');
  }
  const missing = await lastValues(nats.url, 'a', ['mem/never']);
  assert.equal(missing.code, 1);
  assert.equal(missing.lines[0].code, 'OV_INVALID_ADDRESS');
});
