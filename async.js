'use strict';
// The package's non-blocking client:
//
//   const { createClient } = require('vantix-orvane-native/async');
//   const client = await createClient(system, 'ipc://', { maxInFlight: 64 });
//   const { value } = await client.read('plant/temp');
//
// Client's operations, results and errors, but every call returns a pending
// Promise at once and settles when its answer comes (see lib/async/).
const native = require('./lib/native-module');

// The native side of the client: the module keeps it out of its exports.
const PipelinedChannel = native[Symbol.for('vantix-orvane-native.PipelinedChannel')];
const { AsyncClient } = require('./lib/async/async-client');
const { DEFAULT_MAX_IN_FLIGHT, clientOptions } = require('./lib/async/call-options');

// `system`: a started OrvaneSystem; `remote` as system.createClient takes
// it; `options`: { maxInFlight, timeout } (calls on the connection at once,
// DEFAULT_MAX_IN_FLIGHT by default; a call's timeout in ms, the remote's
// request timeout by default).
async function createClient(system, remote, options) {
  const syncClient = await system.createClient(remote);
  let dispatcher = null;
  const channel = new PipelinedChannel(syncClient, remote, (batch) => dispatcher?.onAnswers(batch));
  let settings;
  try {
    settings = clientOptions(options, channel.requestTimeout());
  } catch (error) {
    channel.close();
    throw error;
  }
  const made = AsyncClient.create(syncClient, channel, settings);
  dispatcher = made.dispatcher;
  return made.client;
}

module.exports = { createClient, AsyncClient, DEFAULT_MAX_IN_FLIGHT };
