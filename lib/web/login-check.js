'use strict';
// Asks the broker whether it takes a login, on a worker thread: making a
// client waits for the broker's password check (and, after failed logins
// from this address, for its slow-down, seconds long), and that wait must
// not hold up the pages of the users already logged in. Resolves with the
// code of the connection status ("OV_OK" when the broker took the login),
// or BAD_REMOTE for a remote the module does not take.

const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

// Checks at once; a login beyond them is refused, as the broker does when too many wait.
const MAX_CHECKS = 8;
const BAD_REMOTE = 'BAD_REMOTE';
let running = 0;

function checkLogin(ipcDirectory, remote) {
  if (running >= MAX_CHECKS) return Promise.resolve('OV_TOO_MANY_OPERATIONS');
  running += 1;
  return new Promise((resolve) => {
    const worker = new Worker(__filename, { workerData: { ipcDirectory } });
    let answer = 'OV_COMMUNICATION_ERROR';
    worker.once('message', (code) => {
      answer = code;
    });
    worker.once('error', () => {});
    worker.once('exit', () => {
      running -= 1;
      resolve(answer);
    });
    // Sent as a message, not as workerData: it is not kept in the worker's options.
    worker.postMessage(remote);
  });
}

async function checkInWorker() {
  const { OrvaneSystem } = require(path.join(__dirname, '..', '..'));
  const remote = await new Promise((resolve) => parentPort.once('message', resolve));
  const system = new OrvaneSystem(workerData.ipcDirectory);
  await system.start(false);
  try {
    const client = await system.createClient(remote);
    parentPort.postMessage(client.getConnectionStatus().text);
  } catch {
    parentPort.postMessage(BAD_REMOTE);
  } finally {
    await system.stop();
  }
}

if (!isMainThread && workerData?.ipcDirectory !== undefined) {
  checkInWorker().catch(() => process.exit(1));
}

module.exports = { checkLogin, BAD_REMOTE };
