'use strict';
// The calls of one non-blocking client: at most maxInFlight on the
// connection, the rest waiting in order; each settles exactly once, by its
// answer, its timeout, its signal or the client's close, whichever comes
// first. An answer that comes after its call has settled is dropped.
const { CallQueue } = require('./call-queue');
const { ResultCode } = require('../result-codes');

// As Node.js's own AbortError: the signal's reason is the cause.
function abortError(signal) {
  const error = new Error('The operation was aborted', { cause: signal.reason });
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

function expire(dispatcher, entry) {
  entry.timer = undefined;
  dispatcher.settle(entry, dispatcher.channel.failure(ResultCode.OV_TIMEOUT, entry.kind), undefined, false);
}

class Dispatcher {
  constructor(syncClient, channel, { maxInFlight, timeout }) {
    this.syncClient = syncClient;
    this.channel = channel;
    this.maxInFlight = maxInFlight;
    this.timeout = timeout;
    this.closed = false;
    this.inFlight = new Map(); // request id -> entry
    this.waiting = new CallQueue();
  }

  call(kind, args, { timeout, signal }) {
    if (this.closed) {
      // What the channel reports for a closed client.
      try {
        this.channel[kind](...args);
      } catch (error) {
        return Promise.reject(error);
      }
    }
    if (signal !== undefined && signal.aborted) return Promise.reject(abortError(signal));
    return new Promise((resolve, reject) => {
      const entry = { kind, args, resolve, reject, id: 0, settled: false, timer: undefined, signal, onAbort: undefined };
      entry.timer = setTimeout(expire, timeout, this, entry);
      if (signal !== undefined) {
        entry.onAbort = () => this.settle(entry, abortError(signal), undefined, false);
        signal.addEventListener('abort', entry.onAbort, { once: true });
      }
      if (this.inFlight.size < this.maxInFlight) {
        this.send(entry);
      } else {
        this.waiting.push(entry);
      }
    });
  }

  send(entry) {
    let id;
    try {
      id = this.channel[entry.kind](...entry.args);
    } catch (error) {
      this.settle(entry, error, undefined, true);
      return;
    }
    entry.id = id;
    entry.args = undefined;
    this.inFlight.set(id, entry);
  }

  // From the channel, on the event loop: (id, error, value) of every answer
  // read in one turn, or of one subscription creation (a negative id). Id 0:
  // the channel was closed (its system stopped).
  onAnswers(batch) {
    for (let at = 0; at < batch.length; at += 3) {
      const id = batch[at];
      if (id === 0) {
        this.close();
        return;
      }
      const entry = this.inFlight.get(id);
      if (entry !== undefined) this.settle(entry, batch[at + 1], batch[at + 2], true);
    }
  }

  // `answered`: by the channel, which then holds nothing more of the call.
  settle(entry, error, value, answered) {
    if (entry.settled) return;
    entry.settled = true;
    if (entry.timer !== undefined) clearTimeout(entry.timer);
    if (entry.onAbort !== undefined) entry.signal.removeEventListener('abort', entry.onAbort);
    if (entry.id !== 0 && this.inFlight.delete(entry.id) && !answered) {
      // Timed out or aborted while in flight: its answer, should it come, is dropped.
      this.channel.forget(entry.id);
    }
    if (error !== null && error !== undefined) {
      entry.reject(error);
    } else {
      entry.resolve(value);
    }
    this.sendWaiting();
  }

  sendWaiting() {
    while (!this.closed && this.inFlight.size < this.maxInFlight && this.waiting.length > 0) {
      const entry = this.waiting.shift();
      if (!entry.settled) this.send(entry);
    }
  }

  // Settles every call at once; the channel and its client close with it.
  close() {
    if (this.closed) return;
    const failure = (entry) => this.channel.failure(ResultCode.OV_COMMUNICATION_ERROR, entry.kind);
    const pending = [...this.inFlight.values(), ...this.waiting.takeAll()];
    this.closed = true;
    this.inFlight.clear();
    for (const entry of pending) this.settle(entry, failure(entry), undefined, true);
    this.channel.close();
  }
}

module.exports = { Dispatcher };
