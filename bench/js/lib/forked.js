'use strict';
// A script of bench/js/providers started with child_process.fork, so that it
// has a Node.js IPC channel to this process. It sends the message "ready"
// once it serves; every wait is bounded, and stop() ends it (disconnect and
// SIGTERM, then SIGKILL).

const { fork } = require('node:child_process');
const path = require('node:path');
const { waitForExit } = require('./processes');

const START_TIMEOUT_MS = 20000;
const STOP_TIMEOUT_MS = 5000;

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

function startForked(script, args = []) {
  const child = fork(path.join(__dirname, '..', 'providers', script), args, { stdio: ['ignore', 'inherit', 'pipe', 'ipc'] });
  running.add(child);
  child.once('exit', () => running.delete(child));
  let errors = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
  const stop = async () => {
    if (child.connected) child.disconnect();
    child.kill('SIGTERM');
    if (!(await waitForExit(child, STOP_TIMEOUT_MS))) {
      child.kill('SIGKILL');
      await waitForExit(child, STOP_TIMEOUT_MS);
    }
  };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${script} not ready after ${START_TIMEOUT_MS} ms\n${errors}`));
    }, START_TIMEOUT_MS);
    const onReady = (message) => {
      if (message !== 'ready') return;
      clearTimeout(timer);
      child.off('message', onReady);
      resolve({ child, stop });
    };
    child.on('message', onReady);
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${script} exited (${code ?? signal}) before it was ready\n${errors}`));
    });
  });
}

module.exports = { startForked };
