'use strict';
// The raw epoll relay of bench/raw (raw-broker and raw-provider, each in a
// process of its own) and a pure-JavaScript client of it over node:net: the
// frames of bench/raw/raw_frame.h (the role byte "C" once, then a 4-byte
// little-endian length and a 32-byte payload), one request at a time.

const net = require('node:net');
const path = require('node:path');
const { startProcess, makeIpcDir } = require('./processes');
const { AnswerSlot } = require('./answer_slot');

const HEADER_SIZE = 4;
const PAYLOAD_SIZE = 32;
const FRAME_SIZE = HEADER_SIZE + PAYLOAD_SIZE;
const SEQUENCE_OFFSET = HEADER_SIZE + 8; // where raw_rig.cc puts the request's number
const ANSWER_MARK = 'A'.charCodeAt(0); // the provider marks the first payload byte
const CONNECT_TIMEOUT_MS = 10000;

// Resolves with { socketPath, stop } once both programs serve.
async function startRawRelay(bin) {
  const dir = makeIpcDir('rawjs');
  const socketPath = path.join(dir.dir, 'relay.sock');
  const started = [];
  const stop = async () => {
    for (const program of started.reverse()) await program.stop();
    started.length = 0;
    dir.remove();
  };
  try {
    started.push(await startProcess(path.join(bin, 'raw-broker'), ['--socket', socketPath], /^ready$/));
    started.push(await startProcess(path.join(bin, 'raw-provider'), ['--socket', socketPath], /^ready$/));
  } catch (error) {
    await stop();
    throw error;
  }
  return { socketPath, stop };
}

class RawRelayClient {
  constructor(socket) {
    this.socket = socket;
    this.sequence = 0n;
    this.chunks = [];
    this.buffered = 0;
    this.answer = new AnswerSlot('raw relay');
    socket.on('data', (chunk) => this.receive(chunk));
    socket.on('error', (error) => this.answer.fail(error));
    socket.on('close', () => this.answer.fail('the relay closed the connection'));
  }

  static connect(socketPath) {
    return new Promise((resolve, reject) => {
      const socket = net.createConnection(socketPath);
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error(`raw relay: no connection after ${CONNECT_TIMEOUT_MS} ms`));
      }, CONNECT_TIMEOUT_MS);
      socket.once('error', (error) => {
        clearTimeout(timer);
        reject(error);
      });
      socket.once('connect', () => {
        clearTimeout(timer);
        socket.removeAllListeners('error');
        socket.write('C');
        resolve(new RawRelayClient(socket));
      });
    });
  }

  // Resolves to true when the answer carries this request's number and the provider's mark.
  async roundTrip() {
    this.sequence += 1n;
    const frame = Buffer.alloc(FRAME_SIZE);
    frame.writeUInt32LE(PAYLOAD_SIZE, 0);
    frame.writeBigUInt64LE(this.sequence, SEQUENCE_OFFSET);
    const answered = this.answer.expect();
    this.socket.write(frame);
    const answer = await answered;
    return answer.readUInt32LE(0) === PAYLOAD_SIZE && answer[HEADER_SIZE] === ANSWER_MARK &&
      answer.readBigUInt64LE(SEQUENCE_OFFSET) === this.sequence;
  }

  receive(chunk) {
    this.chunks.push(chunk);
    this.buffered += chunk.length;
    if (this.buffered < FRAME_SIZE) return;
    const bytes = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks, this.buffered);
    if (bytes.length > FRAME_SIZE) {
      this.answer.fail(`${bytes.length} bytes where one ${FRAME_SIZE}-byte answer was due`);
      return;
    }
    this.chunks = [];
    this.buffered = 0;
    this.answer.settle(bytes);
  }

  close() {
    this.socket.destroy();
  }
}

module.exports = { startRawRelay, RawRelayClient };
