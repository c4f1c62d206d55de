'use strict';
// The FlatBuffers tables of subscriptions for scripts: the generated classes
// (lib/generated, made by flatc and the TypeScript compiler) and three
// helpers that cover what a script usually needs.
//
//   const { subscriptionProperties, decodeNotifyInfo } = require('vantix-orvane-native/schemas');
//   const sub = await client.createSubscription(
//     subscriptionProperties({ id: 'dash', publishIntervalMs: 50, samplingIntervalMs: 100 }), onChange);
//   function onChange(result, { value, info }) { const { address, kind } = decodeNotifyInfo(info); }
const path = require('node:path');
const flatbuffers = require('flatbuffers');

// The checked-in output of scripts/generate-schemas.sh, so that an installed
// package, which has no TypeScript compiler, has the classes too.
const generated = Object.assign({}, ...['node_metadata', 'subscription_properties', 'notify_info', 'event_info']
  .map((name) => require(path.join(__dirname, 'lib', 'generated', `${name}_generated`))));
const S = generated;

// Builds a SubscriptionProperties buffer. Only `id` is needed; every other
// field left out keeps the broker's default (see the README).
function subscriptionProperties(options) {
  const builder = new flatbuffers.Builder(256);
  const rules = [];
  const rule = (type, offset) => rules.push(S.Property.createProperty(builder, type, offset));
  if (options.samplingIntervalMs !== undefined) {
    rule(S.PropertyValue.SamplingInterval,
      S.SamplingInterval.createSamplingInterval(builder, BigInt(options.samplingIntervalMs)));
  }
  if (options.queueSize !== undefined || options.discardPolicy !== undefined) {
    const policy = options.discardPolicy === 'newest' ? S.DiscardPolicy.DiscardNewest : S.DiscardPolicy.DiscardOldest;
    rule(S.PropertyValue.Queue, S.Queue.createQueue(builder, options.queueSize ?? 1, policy));
  }
  if (options.maxNotificationsPerPublish !== undefined) {
    rule(S.PropertyValue.PublishLimit, S.PublishLimit.createPublishLimit(builder, options.maxNotificationsPerPublish));
  }
  if (options.deadBand !== undefined || options.reportErrors !== undefined || options.initialValue !== undefined) {
    const kinds = { none: S.DeadBandKind.None, absolute: S.DeadBandKind.Absolute, percent: S.DeadBandKind.Percent };
    const kind = kinds[options.deadBandKind ?? (options.deadBand !== undefined ? 'absolute' : 'none')];
    rule(S.PropertyValue.DataChangeFilter, S.DataChangeFilter.createDataChangeFilter(
      builder, options.deadBand ?? 0, kind, options.reportErrors ?? true, options.initialValue ?? true));
  }
  if (options.publishingEnabled !== undefined) {
    rule(S.PropertyValue.Publishing, S.Publishing.createPublishing(builder, options.publishingEnabled));
  }
  if (options.sampleTimeoutMs !== undefined) {
    rule(S.PropertyValue.SampleTimeout, S.SampleTimeout.createSampleTimeout(builder, options.sampleTimeoutMs));
  }
  if (options.range !== undefined) {
    rule(S.PropertyValue.EngineeringRange,
      S.EngineeringRange.createEngineeringRange(builder, options.range[0], options.range[1]));
  }
  const id = builder.createString(options.id);
  const list = rules.length > 0 ? S.SubscriptionProperties.createPropertiesVector(builder, rules) : 0;
  S.SubscriptionProperties.startSubscriptionProperties(builder);
  S.SubscriptionProperties.addId(builder, id);
  if (options.publishIntervalMs !== undefined) {
    S.SubscriptionProperties.addPublishIntervalMs(builder, options.publishIntervalMs);
  }
  if (options.keepAliveMs !== undefined) S.SubscriptionProperties.addKeepAliveMs(builder, options.keepAliveMs);
  if (list !== 0) S.SubscriptionProperties.addProperties(builder, list);
  if (options.errorIntervalMs !== undefined) {
    S.SubscriptionProperties.addErrorIntervalMs(builder, options.errorIntervalMs);
  }
  builder.finish(S.SubscriptionProperties.endSubscriptionProperties(builder));
  return Buffer.from(builder.asUint8Array());
}

// Builds the EventInfo buffer of Provider.publishEvent.
function eventInfo(options) {
  const builder = new flatbuffers.Builder(128);
  const address = builder.createString(options.address);
  const type = options.eventType !== undefined ? builder.createString(options.eventType) : 0;
  const message = options.message !== undefined ? builder.createString(options.message) : 0;
  S.EventInfo.startEventInfo(builder);
  S.EventInfo.addAddress(builder, address);
  if (options.sourceTimestamp !== undefined) S.EventInfo.addSourceTimestamp(builder, BigInt(options.sourceTimestamp));
  if (type !== 0) S.EventInfo.addEventType(builder, type);
  if (options.severity !== undefined) S.EventInfo.addSeverity(builder, options.severity);
  if (message !== 0) S.EventInfo.addMessage(builder, message);
  builder.finish(S.EventInfo.endEventInfo(builder));
  return Buffer.from(builder.asUint8Array());
}

const kindNames = ['dataChange', 'event', 'keepAlive', 'error'];

// Decodes the info of a notification (a Uint8Array) into a plain object.
function decodeNotifyInfo(bytes) {
  const info = S.NotifyInfo.getRootAsNotifyInfo(new flatbuffers.ByteBuffer(bytes));
  return {
    address: info.address() ?? '',
    sourceTimestamp: info.sourceTimestamp(),
    kind: kindNames[info.kind()] ?? 'unknown',
    sequenceNumber: info.sequenceNumber(),
    status: info.status() >>> 0,
    discarded: info.discarded(),
    event: decodeEventInfo(info.eventInfoArray()),
  };
}

// The EventInfo an event notification carries, or null.
function decodeEventInfo(bytes) {
  if (bytes === null || bytes.length === 0) return null;
  const event = S.EventInfo.getRootAsEventInfo(new flatbuffers.ByteBuffer(bytes));
  return {
    address: event.address(),
    sourceTimestamp: event.sourceTimestamp(),
    eventType: event.eventType(),
    severity: event.severity(),
    message: event.message(),
  };
}

module.exports = { ...generated, flatbuffers, subscriptionProperties, eventInfo, decodeNotifyInfo };
