'use strict';
// The short forms of the subscription tables for scripts, as views over
// their codecs (lib/tables.js): options with one name each instead of
// property tables, and a notification's info with its kind in lower camel
// case. The short spelling of an enum value is its schema name with the
// first letter lowered ('KeepAlive' -> 'keepAlive', 'Absolute' -> 'absolute');
// the discard policies drop their prefix ('DiscardNewest' -> 'newest').

const { SubscriptionProperties, EventInfo, NotifyInfo } = require('./tables');

const shortName = (name) => name[0].toLowerCase() + name.slice(1);
const schemaName = (name) => name[0].toUpperCase() + name.slice(1);

// The rules of the options, in the order the properties list them.
function propertyRules(options) {
  const rules = [];
  const rule = (valueType, value) => rules.push({ valueType, value });
  if (options.samplingIntervalMs !== undefined) {
    rule('SamplingInterval', { milliseconds: BigInt(options.samplingIntervalMs) });
  }
  if (options.queueSize !== undefined || options.discardPolicy !== undefined) {
    const discardPolicy = options.discardPolicy === 'newest' ? 'DiscardNewest' : 'DiscardOldest';
    rule('Queue', { size: options.queueSize ?? 1, discardPolicy });
  }
  if (options.maxNotificationsPerPublish !== undefined) {
    rule('PublishLimit', { maxNotifications: options.maxNotificationsPerPublish });
  }
  if (options.deadBand !== undefined || options.reportErrors !== undefined || options.initialValue !== undefined) {
    const kind = options.deadBandKind ?? (options.deadBand !== undefined ? 'absolute' : 'none');
    rule('DataChangeFilter', {
      deadBand: options.deadBand ?? 0,
      // An unknown kind keeps the schema's default (None).
      deadBandKind: ['none', 'absolute', 'percent'].includes(kind) ? schemaName(kind) : undefined,
      reportErrors: options.reportErrors ?? true,
      initialValue: options.initialValue ?? true,
    });
  }
  if (options.publishingEnabled !== undefined) rule('Publishing', { enabled: options.publishingEnabled });
  if (options.sampleTimeoutMs !== undefined) rule('SampleTimeout', { milliseconds: options.sampleTimeoutMs });
  if (options.range !== undefined) rule('EngineeringRange', { low: options.range[0], high: options.range[1] });
  return rules;
}

// Builds a SubscriptionProperties buffer. Only `id` is needed; every other
// field left out keeps the broker's default (see the README).
function subscriptionProperties(options) {
  const rules = propertyRules(options);
  return SubscriptionProperties.build({
    id: options.id,
    publishIntervalMs: options.publishIntervalMs,
    keepAliveMs: options.keepAliveMs,
    errorIntervalMs: options.errorIntervalMs,
    properties: rules.length > 0 ? rules : undefined,
  });
}

// Builds the EventInfo buffer of Provider.publishEvent.
function eventInfo(options) {
  return EventInfo.build({
    address: options.address,
    sourceTimestamp: options.sourceTimestamp === undefined ? undefined : BigInt(options.sourceTimestamp),
    eventType: options.eventType,
    severity: options.severity,
    message: options.message,
  });
}

// Decodes the info of a notification (a Uint8Array) into a plain object.
function decodeNotifyInfo(bytes) {
  const info = NotifyInfo.read(bytes);
  return {
    address: info.address ?? '',
    sourceTimestamp: info.sourceTimestamp,
    kind: typeof info.kind === 'string' ? shortName(info.kind) : 'unknown',
    sequenceNumber: info.sequenceNumber,
    status: info.status >>> 0,
    discarded: info.discarded,
    event: decodeEventInfo(info.eventInfo),
  };
}

// The EventInfo an event notification carries, or null.
function decodeEventInfo(bytes) {
  if (bytes.length === 0) return null;
  const { address, sourceTimestamp, eventType, severity, message } = EventInfo.read(Uint8Array.from(bytes));
  return { address, sourceTimestamp, eventType, severity, message };
}

module.exports = { subscriptionProperties, eventInfo, decodeNotifyInfo };
