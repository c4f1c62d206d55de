'use strict';
// The one answer awaited on a channel that carries one request at a time:
// expect() returns its promise, settle() or fail() ends it. A channel that
// closes or breaks fails the waiting round trip instead of leaving it hanging.

class AnswerSlot {
  constructor(what) {
    this.what = what;
    this.waiting = undefined;
  }

  expect() {
    if (this.waiting) return Promise.reject(new Error(`${this.what}: a request is already waiting`));
    return new Promise((resolve, reject) => { this.waiting = { resolve, reject }; });
  }

  settle(answer) {
    const { waiting } = this;
    this.waiting = undefined;
    if (waiting) waiting.resolve(answer);
  }

  fail(error) {
    const { waiting } = this;
    this.waiting = undefined;
    if (waiting) waiting.reject(error instanceof Error ? error : new Error(`${this.what}: ${error}`));
  }
}

module.exports = { AnswerSlot };
