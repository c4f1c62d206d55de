'use strict';
// The non-blocking client: Client's operations, each returning a pending
// Promise at once, many in flight on one connection (dispatcher.js). The
// Subscription objects, getDataFromFlatbuffers and setTimeout are those of
// the synchronous Client made from the same system and remote, which this
// client owns.
const { Dispatcher } = require('./dispatcher');
const { callOptions } = require('./call-options');

const internal = Symbol('AsyncClient');

class AsyncClient {
  #dispatcher;
  #options;

  // Made by createClient; `options`: the { timeout, signal } of this view.
  constructor(token, dispatcher, options) {
    if (token !== internal) throw new TypeError('AsyncClient is made by createClient');
    this.#dispatcher = dispatcher;
    this.#options = options;
  }

  static create(syncClient, channel, settings) {
    const dispatcher = new Dispatcher(syncClient, channel, settings);
    return { client: new AsyncClient(internal, dispatcher, { timeout: settings.timeout, signal: undefined }), dispatcher };
  }

  // The same client, whose calls made through the returned object take
  // these options: { timeout } in ms, { signal } an AbortSignal.
  withOptions(options) {
    return new AsyncClient(internal, this.#dispatcher, callOptions(options, this.#dispatcher.timeout));
  }

  get maxInFlight() {
    return this.#dispatcher.maxInFlight;
  }

  #call(kind, args) {
    return this.#dispatcher.call(kind, args, this.#options);
  }

  read(...args) {
    return this.#call('read', args);
  }
  write(...args) {
    return this.#call('write', args);
  }
  create(...args) {
    return this.#call('create', args);
  }
  remove(...args) {
    return this.#call('remove', args);
  }
  browse(...args) {
    return this.#call('browse', args);
  }
  readMetadata(...args) {
    return this.#call('readMetadata', args);
  }
  bulkRead(...args) {
    return this.#call('bulkRead', args);
  }
  bulkWrite(...args) {
    return this.#call('bulkWrite', args);
  }
  bulkCreate(...args) {
    return this.#call('bulkCreate', args);
  }
  bulkRemove(...args) {
    return this.#call('bulkRemove', args);
  }
  bulkBrowse(...args) {
    return this.#call('bulkBrowse', args);
  }
  bulkReadMetadata(...args) {
    return this.#call('bulkReadMetadata', args);
  }
  ping(...args) {
    return this.#call('ping', args);
  }
  // Their type reads, when the value needs one, go out on the same
  // connection, one after another: one call, one timeout.
  readJson(...args) {
    return this.#call('readJson', args);
  }
  writeJson(...args) {
    return this.#call('writeJson', args);
  }

  // The broker's answer is awaited on a thread of the subscription's own;
  // the Subscription and its notifications are Client's.
  createSubscription(...args) {
    return this.#call('createSubscription', args);
  }

  // Of this client's own connection.
  isConnected(...args) {
    return this.#dispatcher.channel.isConnected(...args);
  }
  getConnectionStatus(...args) {
    return this.#dispatcher.channel.getConnectionStatus(...args);
  }
  getAuthToken(...args) {
    return this.#dispatcher.channel.getAuthToken(...args);
  }

  // Client's own.
  setTimeout(...args) {
    return this.#dispatcher.syncClient.setTimeout(...args);
  }
  getDataFromFlatbuffers(...args) {
    return this.#dispatcher.syncClient.getDataFromFlatbuffers(...args);
  }

  // Settles every pending call with OV_COMMUNICATION_ERROR at once, then
  // ends the connection and the client's subscriptions.
  async close() {
    this.#dispatcher.close();
  }
}

module.exports = { AsyncClient };
