'use strict';
// One page's conversation with the broker over its WebSocket: the page asks
// (browse, read, meta, write, watch) and gets one answer per request, with
// the request's id; changes of the nodes it watches come unasked, from one
// subscription per page whose address set follows what the page shows.
//
// Requests other than watch are answered as they complete, each with its id.

const { canonicalType, parseValue } = require('../explorer/parse-value');
const { UsageError, CommandError } = require('../explorer/errors');
const { call, codeOf } = require('../explorer/call');
const { readNodeMetadata } = require('../explorer/node-metadata');
const { readNotification } = require('../explorer/notification');
const { wireValue, jsonSafe } = require('./wire-value');
const { resultCodeName } = require('../result-codes');
const { subscriptionProperties } = require('../short-forms');
const { debugLog } = require('../debug-log');

// How often the broker samples and publishes a page's nodes: a change shows
// within a fraction of a second, and the trend gets points often enough.
const SAMPLING_MS = 100;
const PUBLISH_MS = 100;
// A page shows a tree, not a bulk load: more than this many watched nodes is a bug or abuse.
const MAX_WATCHED = 5000;

let sessionCount = 0;

function requireAddress(request) {
  if (typeof request.address !== 'string') throw new CommandError('the request needs an address (a string)');
  return request.address;
}

class Session {
  constructor({ client, writable, send }) {
    this.client = client;
    this.writable = writable;
    this.send = send;
    this.id = `orvane-web-${process.pid}-${++sessionCount}`;
    this.watched = [];
    this.subscription = null;
    this.closed = false;
    this.queue = Promise.resolve();
  }

  // Runs `task` after every subscription task before it, in the order they
  // came, so that no subscription change comes between two halves of another.
  run(task) {
    this.queue = this.queue.then(task).catch((error) => this.failed(error));
    return this.queue;
  }

  failed(error) {
    process.stderr.write(`orvane web: ${error.stack ?? error}\n`);
    this.send({ id: null, ok: false, message: `internal error: ${error.message}` });
  }

  // A message from the page. Watches take their turn; every other request
  // runs at once, so that a node that does not answer holds up only its
  // own request: the page matches answers by id.
  /** Handles one request of the page; returns it parsed (null when it is not a JSON object). */
  receive(text) {
    let request;
    try {
      request = JSON.parse(text);
    } catch {
      this.send({ id: null, ok: false, message: 'the request is not JSON' });
      return null;
    }
    if (request === null || typeof request !== 'object') {
      this.send({ id: null, ok: false, message: 'the request is not a JSON object' });
      return null;
    }
    if (request.op === 'watch') this.run(() => this.handle(request));
    else this.handle(request).catch((error) => this.failed(error));
    return request;
  }

  async handle(request) {
    const { id = null, op } = request;
    const handler = Object.hasOwn(Session.operations, op) ? Session.operations[op] : undefined;
    try {
      if (!handler) throw new CommandError(`unknown request '${op}'`);
      this.send({ id, ok: true, ...(await handler.call(this, request)) });
    } catch (error) {
      if (!(error instanceof CommandError || error instanceof UsageError)) throw error;
      // The page's own op name is not echoed: it could forge a line.
      debugLog('web', `request ${handler ? `'${op}'` : 'of no known op'} failed${error.code ? `: ${error.code}` : ''}`);
      this.send({ id, ok: false, message: error.message, code: error.code });
    }
  }

  async browse(request) {
    const address = requireAddress(request);
    const { value } = await call('browse', address, this.client.browse(address));
    return { children: Array.from(value ?? []) };
  }

  async read(request) {
    const address = requireAddress(request);
    return { value: wireValue(await call('read', address, this.client.read(address))) };
  }

  // `canWrite` is what the node's metadata says of writes, as the broker
  // answers it to this page's user; a node that says nothing may be tried.
  async meta(request) {
    const fields = await readNodeMetadata(this.client, requireAddress(request));
    return { metadata: JSON.parse(JSON.stringify(fields, jsonSafe)), canWrite: fields.operations?.write !== false };
  }

  // Checked in this order, so that nothing reaches the node unless every check passed.
  async write(request) {
    if (!this.writable) {
      throw new CommandError('this server is read-only: writes need orvane web started with --writable');
    }
    const address = requireAddress(request);
    if (typeof request.type !== 'string' || typeof request.text !== 'string') {
      throw new CommandError('a write needs a type and a value (strings)');
    }
    const type = canonicalType(request.type);
    const value = parseValue(request.text, type);
    const result = await call('write', address, this.client.write(address, value, type));
    return { result: result.text };
  }

  // The addresses the page shows, in full each time.
  async watch(request) {
    const { addresses } = request;
    if (!Array.isArray(addresses) || !addresses.every((a) => typeof a === 'string')) {
      throw new CommandError('watch needs a list of addresses (strings)');
    }
    if (addresses.length > MAX_WATCHED) throw new CommandError(`watch takes at most ${MAX_WATCHED} addresses`);
    this.watched = [...new Set(addresses)];
    return { result: await this.applyWatch() };
  }

  // Subscribes to the watched set; when the broker was away, the server
  // calls it again once the broker is back. Answers the code of the attempt.
  async applyWatch() {
    if (this.closed) return 'OV_OK';
    try {
      if (this.subscription === null) {
        if (this.watched.length === 0) return 'OV_OK';
        const properties = subscriptionProperties({ id: this.id, samplingIntervalMs: SAMPLING_MS, publishIntervalMs: PUBLISH_MS });
        this.subscription = await this.client.createSubscription(properties, (result, item) => this.notified(result, item));
      }
      return (await this.subscription.modify(this.watched)).text;
    } catch (error) {
      return codeOf(error) ?? error.message;
    }
  }

  notified(result, item) {
    if (this.closed) return;
    const info = readNotification(item.info);
    if (info === null || info.kind === 'keepAlive' || info.kind === 'event' || info.address === '') return;
    const time = (info.time ?? new Date()).toISOString();
    if (result.isBad || info.kind === 'error') {
      this.send({ event: 'change', address: info.address, time, code: result.isBad ? result.text : resultCodeName(info.status) });
    } else {
      this.send({ event: 'change', address: info.address, time, value: wireValue(item) });
    }
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    if (this.subscription) await this.subscription.unsubscribeAll().catch(() => {});
    this.subscription = null;
  }
}

Session.operations = {
  browse: Session.prototype.browse,
  read: Session.prototype.read,
  meta: Session.prototype.meta,
  write: Session.prototype.write,
  watch: Session.prototype.watch,
};

module.exports = { Session };
