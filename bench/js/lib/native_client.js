'use strict';
// C++ readSync samples taken by orvane-read-client, one process kept for the
// whole benchmark, against the broker and provider that the JavaScript side
// uses: its blocks alternate with ours, and both sides are warm and
// long-lived alike.

const path = require('node:path');
const { startProcess } = require('./processes');
const { AnswerSlot } = require('./answer_slot');

class NativeReadClient {
  constructor(process) {
    this.process = process;
    this.answer = new AnswerSlot('orvane-read-client');
    this.warmedUp = new Set();
  }

  static async start(bin, ipcPath) {
    let client;
    const process = await startProcess(path.join(bin, 'orvane-read-client'), ['--ipc', ipcPath], /^ready$/, {
      stdin: true,
      onLine: (line) => client && client.receive(line),
    });
    client = new NativeReadClient(process);
    process.child.once('exit', () => client.answer.fail('orvane-read-client exited'));
    return client;
  }

  // Resolves with `samples` round-trip times in microseconds of readSync of
  // the provider's "small" or "big" node, or of one bulkReadSync of the 1000
  // subtree nodes ("bulk"), each after `idleMs` of sleep. The first block of
  // each node is preceded by `warmUp` untimed reads, as the JavaScript side
  // warms up once.
  async block({ node, samples, warmUp = 0, idleMs = 0 }) {
    const warm = this.warmedUp.has(node) ? 0 : warmUp;
    this.warmedUp.add(node);
    const answered = this.answer.expect();
    this.process.child.stdin.write(`${node} ${samples} ${warm} ${idleMs}\n`);
    const line = await answered;
    const values = line.startsWith('samples ') ? line.slice('samples '.length).split(',').map(Number) : [];
    if (values.length !== samples || values.some((v) => !(v > 0))) {
      throw new Error(`orvane-read-client: ${line.slice(0, 200)}`);
    }
    return values;
  }

  receive(line) {
    if (line.startsWith('samples ') || line.startsWith('error ')) this.answer.settle(line);
  }

  stop() {
    return this.process.stop();
  }
}

module.exports = { NativeReadClient };
