'use strict';
// What every system serves, under its own naming: one value held by the
// server itself ("native"), one value answered by JavaScript code
// ("JavaScript provider"), BULK_NODES numbered nodes whose values are
// their numbers, and NOTIFY_NODES "double" values that a source changes
// for the notification scenarios (ours memory/notify/<n>, node-opcua
// notify/<n>, MQTT topics notify/<n>).

module.exports = {
  BULK_NODES: 1000,
  VALUE: 42.5,
  NOTIFY_NODES: 100,
  // The resident-size scenario.
  MANY_NODES: 10000,
};
