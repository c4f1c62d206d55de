'use strict';
// The `schemas` export of the package: the table codecs (lib/tables.js),
// the short forms for scripts (lib/short-forms.js), the enums by name, and
// the generated classes for callers that build tables field by field.

const { NodeMetadata, SubscriptionProperties, NotifyInfo, EventInfo, schemas } = require('./tables');
const { subscriptionProperties, eventInfo, decodeNotifyInfo } = require('./short-forms');

module.exports = {
  NodeMetadata,
  SubscriptionProperties,
  NotifyInfo,
  EventInfo,
  subscriptionProperties,
  eventInfo,
  decodeNotifyInfo,
  NodeClass: schemas.nodeMetadata.NodeClass,
  DisplayFormat: schemas.nodeMetadata.DisplayFormat,
  PropertyValue: schemas.subscriptionProperties.PropertyValue,
  NotifyKind: schemas.notifyInfo.NotifyKind,
  generated: Object.freeze({ ...schemas }),
};
