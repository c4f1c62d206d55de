'use strict';
// The one place that knows which client the facade reaches the broker
// with: the non-blocking one, so that a slow provider never holds the event
// loop that serves the OPC UA clients. Everything else calls its
// operations (browse, read, write, readJson, writeJson, readMetadata, the
// bulk forms, createSubscription, isConnected, close), each a Promise.

const { createClient } = require('vantix-orvane-native/async');

/** A client of the broker at `remote` for a started `system`. */
function openTreeClient(system, remote) {
  return createClient(system, remote);
}

module.exports = { openTreeClient };
