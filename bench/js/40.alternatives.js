'use strict';
// client.read against what a Node.js program would build otherwise for one
// small request and its answer between two processes, through a broker or
// directly: a pure-JavaScript client of the raw epoll relay (node:net on a
// Unix socket, length-prefixed 32-byte frames, answered by a C++ echo),
// HTTP/1.1 keep-alive on loopback to a node:http server, and a
// child_process.fork IPC channel. Ours reads through orvane-broker from the
// native provider and from a JavaScript provider callback. Every contender
// runs one request at a time, with its server in a process of its own, and
// all are measured in turns, block by block, so machine load hits all alike.

const http = require('node:http');
const { startJsProvider, startNativeProvider } = require('./lib/processes');
const { startForked } = require('./lib/forked');
const { startRawRelay, RawRelayClient } = require('./lib/raw_relay');
const { AnswerSlot } = require('./lib/answer_slot');
const { startRig } = require('./lib/rig');
const { options, printHeading, printLatency, recordResult, ratioNote } = require('./lib/report');
const { reportFloors } = require('./lib/floors');
const { BACK_TO_BACK, measureInTurns } = require('./lib/timing');
const { VALUE_ADDRESS, SMALL_VALUE } = require('./lib/addresses');

const AFTER_IDLE = { warmUp: 20, samples: 300, idleMs: 10 };
const JS_VALUE_ADDRESS = 'jsbench/value'; // the "double" 42.5 of providers/js-provider.js
const HTTP_VALUE = 42.5; // what providers/http-server.js and ipc-echo.js answer

// Cleanups run in reverse order of their starts, also when a later start fails.
class Started {
  constructor() { this.stops = []; }

  async add(startedThing) {
    const thing = await startedThing;
    this.stops.push(() => thing.stop());
    return thing;
  }

  onStop(stop) { this.stops.push(stop); }

  async stopAll() {
    for (const stop of this.stops.reverse()) await stop();
    this.stops.length = 0;
  }
}

async function orvaneCases(started, bin, root) {
  const rig = await startRig('alt', bin, root, async (ipcPath) => {
    const native = await startNativeProvider(bin, ipcPath);
    const js = await startJsProvider('js-provider.js', [ipcPath]).catch(async (error) => {
      await native.stop();
      throw error;
    });
    return { stop: async () => { await js.stop(); await native.stop(); } };
  });
  started.onStop(() => rig.close());
  const read = (address) => async () => {
    const { value, type } = await rig.client.read(address);
    return type === 'double' && value === SMALL_VALUE;
  };
  return [
    { key: 'orvane.native', label: 'client.read -> native provider', roundTrip: read(VALUE_ADDRESS) },
    { key: 'orvane.js', label: 'client.read -> JavaScript provider', roundTrip: read(JS_VALUE_ADDRESS) },
  ];
}

async function rawRelayCase(started, bin) {
  const relay = await started.add(startRawRelay(bin));
  const client = await RawRelayClient.connect(relay.socketPath);
  started.onStop(() => client.close());
  return { key: 'net.raw', label: 'node:net -> raw epoll relay -> C++ echo', roundTrip: () => client.roundTrip() };
}

// One keep-alive connection, one request at a time; `connections` counts the
// sockets the agent opened, so a reconnect between blocks would show.
async function httpCase(started) {
  const server = await started.add(startJsProvider('http-server.js', []));
  const { port } = JSON.parse(server.lines.find((l) => l.startsWith('ready ')).slice('ready '.length));
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1, noDelay: true });
  started.onStop(() => agent.destroy());
  const sockets = new WeakSet();
  const counted = { connections: 0 };
  const request = { agent, host: '127.0.0.1', port, path: '/bench/value' };
  const roundTrip = () => new Promise((resolve, reject) => {
    const req = http.get(request, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('error', reject);
      response.on('end', () => {
        try {
          const { value, type } = JSON.parse(body);
          resolve(response.statusCode === 200 && type === 'double' && value === HTTP_VALUE);
        } catch (error) {
          reject(error);
        }
      });
    });
    req.on('socket', (socket) => {
      if (!sockets.has(socket)) {
        sockets.add(socket);
        counted.connections += 1;
      }
    });
    req.on('error', reject);
  });
  return { key: 'http', label: 'HTTP/1.1 keep-alive -> node:http (direct)', roundTrip, counted };
}

async function ipcCase(started) {
  const { child } = await started.add(startForked('ipc-echo.js'));
  const answer = new AnswerSlot('IPC channel');
  child.on('message', (message) => answer.settle(message));
  child.on('disconnect', () => answer.fail('the channel closed'));
  let id = 0;
  const roundTrip = async () => {
    id += 1;
    const answered = answer.expect();
    child.send({ id, address: 'bench/value' });
    const { id: answeredId, value, type } = await answered;
    return answeredId === id && type === 'double' && value === HTTP_VALUE;
  };
  return { key: 'ipc', label: 'fork() IPC channel, process.send (direct)', roundTrip };
}

// Alternative / ours: above 1 the alternative takes longer. The JavaScript
// provider's row is set against the native provider alone.
function ratioText(i, summaries) {
  const [native, js] = summaries;
  const notes = [ratioNote(summaries[i].medianUs, native.medianUs, 0, 'native-provider read')];
  if (i > 1) notes.push(ratioNote(summaries[i].medianUs, js.medianUs, 0, 'JS-provider read'));
  return notes.join(', ');
}

function printRegime(name, cases, summaries) {
  process.stdout.write(`  ${name}\n`);
  for (const [i, { label, counted }] of cases.entries()) {
    const notes = i === 0 ? [] : [ratioText(i, summaries)];
    if (counted) notes.push(`${counted.connections} connection(s) in all`);
    printLatency(`  ${label}`, summaries[i], notes.join('; '));
  }
}

async function main() {
  const { results, bin, root } = options();
  reportFloors(bin);
  const started = new Started();
  const cases = [];
  let busy;
  let idle;
  try {
    cases.push(...(await orvaneCases(started, bin, root)));
    cases.push(await rawRelayCase(started, bin));
    cases.push(await httpCase(started));
    cases.push(await ipcCase(started));
    const measured = cases.map(({ label, roundTrip }) => ({ what: label, roundTrip }));
    busy = await measureInTurns(BACK_TO_BACK, measured);
    idle = await measureInTurns(AFTER_IDLE, measured);
  } finally {
    await started.stopAll();
  }
  printHeading('One small request and its answer between two processes, one at a time: client.read and the ' +
    'alternatives\n  (ratios: median of the row / median of client.read to the native or the JavaScript provider)');
  printRegime('back-to-back', cases, busy);
  printRegime('after 10 ms idle', cases, idle);
  for (const [i, { key }] of cases.entries()) {
    recordResult(results, `js.alt.${key}.busy.median_us`, busy[i].medianUs);
    recordResult(results, `js.alt.${key}.idle.median_us`, idle[i].medianUs);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
