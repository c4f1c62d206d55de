'use strict';
// Monitored items of OPC UA clients on our nodes become subscriptions of
// the broker: one per item, with its sampling interval, queue size,
// discard policy and dead band, so the broker samples and filters and the
// facade only hands each notification to its item (node-opcua's own
// sampling timer is never started for them). An item on a folder's
// EventNotifier receives the events of the folder's variables.

const { opcuaStack } = require('./stack');
const { toVariant } = require('./types');
const { statusOf, statusOfError } = require('./status-codes');
const { nodeIdText } = require('./node-ids');
const { MINIMUM_SAMPLING_MS } = require('./address-space');
const { subscriptionProperties, decodeNotifyInfo } = require('../short-forms');
const { ticksToDate } = require('../explorer/notification');
const { resultCodeName } = require('../result-codes');

// How often the broker publishes the events of an event item.
const EVENT_PUBLISH_MS = 100;
// A subscription the broker refused is asked for again this much later: a
// node that is not there yet, or a broker that is not back, may be soon.
const RETRY_MS = 1000;
const DEAD_BAND_KINDS = { 1: 'absolute', 2: 'percent' };

let itemCount = 0;

function decodeInfo(info) {
  if (!(info instanceof Uint8Array)) return null;
  try {
    return decodeNotifyInfo(info);
  } catch {
    return null;
  }
}

class MonitoredItemBridge {
  constructor({ space, client, clientForSession = () => client }) {
    this.space = space;
    this.clientForSession = clientForSession;
    this.links = new Set();
  }

  /** Follows every subscription of every session of `server`. */
  follow(server) {
    server.on('create_session', (session) => {
      session.on('new_subscription', (subscription) => {
        subscription.on('monitoredItem', (item) => this.attach(item));
      });
    });
  }

  attach(item) {
    const { AttributeIds } = opcuaStack();
    const entry = this.space.entryOfNode(item.node);
    if (!entry) return;
    const attribute = item.itemToMonitor.attributeId;
    let kind = null;
    if (attribute === AttributeIds.Value && entry.kind === 'variable') kind = 'value';
    if (attribute === AttributeIds.EventNotifier && entry.kind === 'folder') kind = 'events';
    if (kind === null) return;
    const link = { item, entry, kind, id: `orvane-opcua-${process.pid}-${++itemCount}`, subscription: null, generation: 0 };
    this.links.add(link);
    this.space.pin(entry);
    const bridge = this;
    const { _stop_sampling: stopSampling, modify, dispose } = item;
    // Called by node-opcua where it would start its sampling timer.
    item.__start_sampling = () => bridge.start(link);
    item._stop_sampling = function stopBridged() {
      bridge.stop(link);
      return stopSampling.call(this);
    };
    item.modify = function modifyBridged(...args) {
      const result = modify.apply(this, args);
      if (link.generation > 0 && result.statusCode.isGood()) bridge.start(link);
      return result;
    };
    item.dispose = function disposeBridged() {
      bridge.detach(link);
      return dispose.call(this);
    };
  }

  detach(link) {
    if (!this.links.delete(link)) return;
    this.stop(link);
    this.space.unpin(link.entry);
  }

  propertiesOf(link) {
    const { item, entry } = link;
    if (link.kind === 'events') {
      return subscriptionProperties({ id: link.id, publishIntervalMs: EVENT_PUBLISH_MS, keepAliveMs: 0 });
    }
    const samplingMs = Math.max(MINIMUM_SAMPLING_MS, Math.round(item.samplingInterval));
    const options = {
      id: link.id,
      publishIntervalMs: samplingMs,
      samplingIntervalMs: samplingMs,
      queueSize: Math.max(1, item.queueSize),
      discardPolicy: item.discardOldest ? 'oldest' : 'newest',
      initialValue: true,
      reportErrors: true,
    };
    const filter = item.filter;
    const deadBandKind = DEAD_BAND_KINDS[filter?.deadbandType];
    if (deadBandKind) {
      options.deadBand = filter.deadbandValue;
      options.deadBandKind = deadBandKind;
      if (deadBandKind === 'percent' && entry.range) options.range = [entry.range.low, entry.range.high];
    }
    return subscriptionProperties(options);
  }

  addressesOf(link) {
    if (link.kind === 'value') return [link.entry.address];
    return [...link.entry.children.values()].filter((child) => child.kind === 'variable').map((child) => child.address);
  }

  /** (Re)starts the broker subscription of `link` with the item's current parameters. */
  async start(link) {
    const generation = ++link.generation;
    this.stop(link, false);
    try {
      if (link.kind === 'events') await this.space.refreshChildren(link.entry);
      const addresses = this.addressesOf(link);
      if (addresses.length === 0 || link.generation !== generation) return;
      const client = this.clientForSession(link.item.$subscription?.$session);
      if (!client) {
        this.recordStatus(link, opcuaStack().StatusCodes.BadUserAccessDenied);
        return;
      }
      const subscription = await client.createSubscription(this.propertiesOf(link), (result, notified) => {
        if (link.generation === generation) this.deliver(link, result, notified);
      });
      if (link.generation !== generation) {
        subscription.unsubscribeAll().catch(() => {});
        return;
      }
      link.subscription = subscription;
      const subscribed = await subscription.subscribeMulti(addresses);
      if (subscribed.isBad) this.retry(link, generation, statusOf(subscribed.text));
    } catch (error) {
      this.retry(link, generation, statusOfError(error));
    }
  }

  retry(link, generation, statusCode) {
    if (link.generation !== generation) return;
    this.recordStatus(link, statusCode);
    setTimeout(() => {
      if (link.generation === generation) this.start(link);
    }, RETRY_MS).unref();
  }

  stop(link, invalidate = true) {
    if (invalidate) link.generation += 1;
    const { subscription } = link;
    link.subscription = null;
    subscription?.unsubscribeAll().catch(() => {});
  }

  /** After the broker came back: every item subscribes afresh. */
  restartAll() {
    for (const link of this.links) if (link.generation > 0) this.start(link);
  }

  // A status is reported once, not again with every retry.
  recordStatus(link, statusCode) {
    if (link.kind !== 'value' || !link.item.itemToMonitor || link.lastStatus === statusCode) return;
    link.lastStatus = statusCode;
    const { DataValue } = opcuaStack();
    link.item.recordValue(new DataValue({ statusCode, serverTimestamp: new Date() }), true);
  }

  deliver(link, result, notified) {
    const info = decodeInfo(notified.info);
    const kind = info?.kind;
    if (kind === 'keepAlive' || !link.item.itemToMonitor) return;
    if (link.kind === 'events') {
      if (kind === 'event' && info.event) this.raiseEvent(link, info);
      return;
    }
    if (kind === 'event') return;
    if (result.isBad || kind === 'error') {
      this.recordStatus(link, statusOf(result.isBad ? result.text : resultCodeName(info.status)));
      return;
    }
    const { DataValue, StatusCodes } = opcuaStack();
    link.lastStatus = null;
    link.item.recordValue(new DataValue({
      value: toVariant(notified),
      statusCode: StatusCodes.Good,
      sourceTimestamp: ticksToDate(info?.sourceTimestamp) ?? new Date(),
      serverTimestamp: new Date(),
    }), true);
  }

  raiseEvent(link, info) {
    const { DataType, coerceNodeId } = opcuaStack();
    const { addressSpace } = this.space;
    const eventType = addressSpace.findEventType('BaseEventType');
    const address = info.event.address || info.address;
    const time = ticksToDate(info.event.sourceTimestamp) ?? new Date();
    const eventData = addressSpace.constructEventData(eventType, {
      $eventDataSource: eventType,
      sourceNode: { dataType: DataType.NodeId, value: coerceNodeId(nodeIdText(address)) },
      sourceName: { dataType: DataType.String, value: address },
      message: { dataType: DataType.LocalizedText, value: { text: info.event.message ?? '' } },
      severity: { dataType: DataType.UInt16, value: Math.min(1000, Math.max(1, info.event.severity || 1)) },
      time: { dataType: DataType.DateTime, value: time },
      receiveTime: { dataType: DataType.DateTime, value: new Date() },
    });
    link.item._on_opcua_event(eventData);
  }
}

module.exports = { MonitoredItemBridge };
