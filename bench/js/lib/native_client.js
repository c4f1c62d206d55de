'use strict';
// Blocks of C++ readSync samples taken by orvane-read-client, a process of
// its own, against the broker and provider that a JavaScript benchmark uses.

const { execFile } = require('node:child_process');
const path = require('node:path');

const BLOCK_TIMEOUT_MS = 120000;

// Resolves with `samples` round-trip times in microseconds of readSync of
// the provider's "small" or "big" node, each after `idleMs` of sleep.
function nativeReadBlock(bin, ipcPath, { node, samples, warmUp, idleMs = 0 }) {
  const args = ['--ipc', ipcPath, '--node', node, '--samples', String(samples), '--warm-up', String(warmUp),
    '--idle-ms', String(idleMs)];
  return new Promise((resolve, reject) => {
    execFile(path.join(bin, 'orvane-read-client'), args, { timeout: BLOCK_TIMEOUT_MS, maxBuffer: 1 << 24 },
      (error, stdout, stderr) => {
        if (error) {
          reject(new Error(`orvane-read-client failed: ${error.message}\n${stderr}`));
          return;
        }
        const line = stdout.split('\n').find((l) => l.startsWith('samples '));
        const values = line ? line.slice('samples '.length).split(',').map(Number) : [];
        if (values.length !== samples || values.some((v) => !(v > 0))) {
          reject(new Error(`orvane-read-client gave ${values.length} samples, not ${samples}`));
          return;
        }
        resolve(values);
      });
  });
}

module.exports = { nativeReadBlock };
