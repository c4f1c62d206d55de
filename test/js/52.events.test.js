'use strict';
// A JavaScript provider on the test's thread, its subscriber in a worker:
// sampled values, events from publishEvent, and a provider that goes away
// and comes back.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProviderSystem } = require('./fixtures/provider-system');
const { subscriptionProperties, eventInfo, decodeNotifyInfo } = require('../../schemas');

let rig;
let value = 1;

before(async () => {
  rig = await startProviderSystem('events');
  await rig.provider.registerNode('plant/pump', {
    onRead: (address, data, result) => result.setResult(0, value),
  });
});

after(async () => {
  if (rig) await rig.cleanup();
});

// The next notification of `sub` that `accept` takes, skipping the others.
async function next(sub, accept) {
  for (;;) {
    const message = await sub.next();
    const info = decodeNotifyInfo(message.item.info);
    if (accept(message, info)) return { ...message, info };
  }
}

test('sampled values of a JavaScript provider reach the subscriber, changes only', async () => {
  const sub = await rig.client.subscribe(
    subscriptionProperties({ id: 'sampled', publishIntervalMs: 10, samplingIntervalMs: 20 }), 'plant/pump');
  const first = await next(sub, (m, info) => info.kind === 'dataChange');
  assert.equal(first.item.value, 1);
  value = 2;
  const second = await next(sub, (m, info) => info.kind === 'dataChange');
  assert.equal(second.item.value, 2);
  assert.equal(second.info.sequenceNumber, first.info.sequenceNumber + 1n);
});

test('publishEvent reaches every subscriber of the node at once, with its event info', async () => {
  const props = (id) => subscriptionProperties({ id, publishIntervalMs: 60000, keepAliveMs: 0 });
  const subs = [await rig.client.subscribe(props('ev-a'), 'plant/pump'), await rig.client.subscribe(props('ev-b'), 'plant/pump')];
  const info = eventInfo({ address: 'plant/pump', eventType: 'alarm', severity: 700, message: 'overheated' });
  const published = await rig.provider.publishEvent(info, 93.5, 'double');
  assert.equal(published.text, 'OV_OK');
  // With a publish interval of a minute, only an event can come this soon.
  for (const sub of subs) {
    const event = await next(sub, (m, i) => i.kind === 'event');
    assert.equal(event.item.value, 93.5);
    assert.equal(event.item.type, 'double');
    assert.equal(event.result.text, 'OV_OK');
    assert.deepEqual(
      { address: event.info.address, type: event.info.event.eventType, severity: event.info.event.severity,
        message: event.info.event.message },
      { address: 'plant/pump', type: 'alarm', severity: 700, message: 'overheated' });
  }
});

test('publishEvent refuses a node the provider does not serve; a served node without subscribers is a success',
  async () => {
    await rig.provider.registerNode('plant/valves/**', { onRead: (address, data, result) => result.setResult(0, 1) });
    const cases = [
      ['plant/pump', 'OV_OK'],
      ['plant/valves/v7', 'OV_OK'],
      ['plant/pumps', 'OV_INVALID_ADDRESS'],
      ['plant/valve/v7', 'OV_INVALID_ADDRESS'],
      ['elsewhere/x', 'OV_INVALID_ADDRESS'],
      ['', 'OV_INVALID_ADDRESS'],
    ];
    for (const [address, expected] of cases) {
      const published = rig.provider.publishEvent(eventInfo({ address, eventType: 'alarm' }), 1, 'int32');
      const outcome = await published.then((result) => result.text, (error) => error.message);
      assert.equal(outcome, expected, `an event for '${address}'`);
    }
    // An info that is no EventInfo names no node at all.
    const junk = await rig.provider.publishEvent(Buffer.from('not an event'), 1).catch((error) => error.message);
    assert.equal(junk, 'OV_INVALID_VALUE');
    await rig.provider.unregisterNode('plant/valves/**');
    const gone = await rig.provider.publishEvent(eventInfo({ address: 'plant/valves/v7' }), 1).catch((e) => e.message);
    assert.equal(gone, 'OV_INVALID_ADDRESS', 'after its node was unregistered');
  });

test('a provider that goes away is reported, and its node comes back with the current value', async () => {
  const sub = await rig.client.subscribe(
    subscriptionProperties({ id: 'lost', publishIntervalMs: 10, samplingIntervalMs: 20 }), 'plant/pump');
  await next(sub, (m, info) => info.kind === 'dataChange');
  await rig.provider.stop();
  const lost = await next(sub, (m, info) => info.kind === 'error');
  assert.equal(lost.result.text, 'OV_COMMUNICATION_ERROR');
  value = 3;
  await rig.provider.start();
  const back = await next(sub, (m, info) => info.kind === 'dataChange');
  assert.equal(back.item.value, 3);
});
