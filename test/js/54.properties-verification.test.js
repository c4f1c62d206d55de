'use strict';
// Verification of subscription properties buffers, by position and width
// as the tables are laid out, through createSubscription against a broker.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { withBrokerClient } = require('./fixtures/broker');
const { flatbuffers, SubscriptionProperties, Property, subscriptionProperties } = require('../../schemas');

const INVALID = "argument 'subscriptionPropertiesFlatbuffers' validation failed";

let client;

withBrokerClient((ready) => ({ client } = ready));

// 'passes' when a Subscription is made from the buffer, 'fails' when it is
// refused as invalid; anything else is thrown.
async function verdict(buffer) {
  try {
    const subscription = await client.createSubscription(buffer, () => {});
    await subscription.unsubscribeAll();
    return 'passes';
  } catch (error) {
    if (error instanceof TypeError && error.message === INVALID) return 'fails';
    throw error;
  }
}

// A properties table written byte by byte: id "a" and one Property whose
// union tag is `tag`, pointing at a member table with one 8-byte field that
// lies on an 8-byte boundary or, with `misaligned`, 4 bytes off it.
function handMade({ tag, misaligned }) {
  const bytes = Buffer.alloc(96);
  const u16 = (at, v) => bytes.writeUInt16LE(v, at);
  const u32 = (at, v) => bytes.writeUInt32LE(v, at);
  u32(0, 16);  // root table at 16
  // vtable of SubscriptionProperties at 4: id at 4, properties (field 3) at 8
  u16(4, 12); u16(6, 12); u16(8, 4); u16(10, 0); u16(12, 0); u16(14, 8);
  bytes.writeInt32LE(16 - 4, 16);
  u32(20, 28 - 20);  // id string at 28
  u32(24, 36 - 24);  // properties vector at 36
  u32(28, 1); bytes.write('a', 32);
  u32(36, 1); u32(40, 52 - 40);  // one Property at 52
  // vtable of Property at 44: tag at 8, member offset at 4
  u16(44, 8); u16(46, 12); u16(48, 8); u16(50, 4);
  bytes.writeInt32LE(52 - 44, 52);
  u32(56, 72 - 56);  // member table at 72
  bytes.writeUInt8(tag, 60);
  // vtable of the member at 64: its 8-byte field at 4 (address 76) or 8 (address 80)
  u16(64, 6); u16(66, 16); u16(68, misaligned ? 4 : 8);
  bytes.writeInt32LE(72 - 64, 72);
  bytes.writeBigUInt64LE(250n, misaligned ? 76 : 80);
  return bytes;
}

// A table with `count` empty Property tables besides itself.
function withProperties(count) {
  const builder = new flatbuffers.Builder(count * 12 + 64);
  const offsets = new Array(count);
  for (let i = 0; i < count; ++i) {
    Property.startProperty(builder);
    offsets[i] = Property.endProperty(builder);
  }
  const list = SubscriptionProperties.createPropertiesVector(builder, offsets);
  const id = builder.createString('many');
  SubscriptionProperties.startSubscriptionProperties(builder);
  SubscriptionProperties.addId(builder, id);
  SubscriptionProperties.addProperties(builder, list);
  builder.finish(SubscriptionProperties.endSubscriptionProperties(builder));
  return Buffer.from(builder.asUint8Array());
}

function withoutId() {
  const builder = new flatbuffers.Builder(64);
  SubscriptionProperties.startSubscriptionProperties(builder);
  SubscriptionProperties.addPublishIntervalMs(builder, 50);
  // endObject: the generated end would refuse to leave the required id out.
  builder.finish(builder.endObject());
  return Buffer.from(builder.asUint8Array());
}

test('subscription properties are verified by the layout of their tables', async () => {
  const onlyId = subscriptionProperties({ id: 'only-id' });
  const rootPast = Buffer.from(onlyId);
  rootPast.writeUInt32LE(rootPast.length, 0);
  const rootNegative = Buffer.from(onlyId);
  rootNegative.writeUInt32LE(0x80000010, 0);
  const cases = [
    ['an empty buffer', Buffer.alloc(0), 'fails'],
    ['11 bytes', Buffer.alloc(11, 4), 'fails'],
    ['a root offset of 0', Buffer.alloc(16), 'fails'],
    ['a root offset past the end', rootPast, 'fails'],
    ['a negative root offset', rootNegative, 'fails'],
    ['a table without its id', withoutId(), 'fails'],
    ['a table of its id only', onlyId, 'passes'],
    ['every kind of property', subscriptionProperties({
      id: 'all', publishIntervalMs: 20, keepAliveMs: 0, errorIntervalMs: 0, samplingIntervalMs: 5,
      queueSize: 3, discardPolicy: 'newest', maxNotificationsPerPublish: 7, deadBand: 2,
      publishingEnabled: false, sampleTimeoutMs: 100, range: [0, 10],
    }), 'passes'],
    ['tag 1 with its 8-byte field aligned', handMade({ tag: 1, misaligned: false }), 'passes'],
    ['tag 1 with its 8-byte field misaligned', handMade({ tag: 1, misaligned: true }), 'fails'],
    ['tag 7 with its 8-byte fields misaligned', handMade({ tag: 7, misaligned: true }), 'fails'],
    ['tag 8, member not looked at', handMade({ tag: 8, misaligned: true }), 'passes'],
    ['tag 0, member not looked at', handMade({ tag: 0, misaligned: true }), 'passes'],
    ['1,000,000 tables', withProperties(999999), 'passes'],
    ['1,000,001 tables', withProperties(1000000), 'fails'],
  ];
  for (const [name, buffer, expected] of cases) {
    assert.equal(await verdict(buffer), expected, name);
  }
});
