'use strict';
// The HTTP server of `orvane web`: the page's few files, and the WebSocket
// endpoint /ws through which each page talks to the broker (lib/web/session.js).
//
// A WebSocket is not bound by the browser's same-origin rule: any site the
// user visits could open one to this server and, on a writable one, write
// to the machine. So an upgrade is accepted only from this server's own
// page (its Origin is the Host asked for), and every request only under a
// name the server is reachable by (lib/web/host-names.js), which keeps
// DNS-rebound names out as well.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { WebSocketServer, WebSocket } = require('ws');
const { Session } = require('./session');
const { hostNamesFor } = require('./host-names');
const { writableTypes } = require('../explorer/parse-value');
const { debugLog } = require('../debug-log');

const PAGE_DIR = path.join(__dirname, 'page');
// The only files served: nothing in a request's path reaches the file system.
const PAGE_FILES = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/app.js': ['app.js', 'text/javascript; charset=utf-8'],
  '/trend.js': ['trend.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8'],
};
const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; object-src 'none'; frame-ancestors 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};
const MAX_MESSAGE_BYTES = 1 << 20;
const STATUS_POLL_MS = 250;

// The path of a request, or null for a target that is no URL path.
function pathOf(request) {
  try {
    return new URL(request.url, 'http://page').pathname;
  } catch {
    return null;
  }
}

function refuse(socket, status, text) {
  socket.end(`HTTP/1.1 ${status}\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n${text}\n`);
}

/**
 * Starts serving on `host`:`port` (0 for any free port) for the connected
 * `client`. Resolves with { url, host, port, loopback, close() }.
 */
async function startWebServer({ client, host, port, writable }) {
  // Set once listening: the names depend on the address bound.
  let hostNames;
  const hostAllowed = (request) => hostNames.allows(request.headers.host);
  const sessions = new Set();

  const server = http.createServer((request, response) => {
    if (!hostAllowed(request)) {
      response.writeHead(421, { 'Content-Type': 'text/plain' }).end('this server does not answer to that host name\n');
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const where = pathOf(request);
    const file = where !== null && Object.hasOwn(PAGE_FILES, where) ? PAGE_FILES[where] : undefined;
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const body = fs.readFileSync(path.join(PAGE_DIR, file[0]));
    response.writeHead(200, { 'Content-Type': file[1], 'Content-Length': body.length, ...SECURITY_HEADERS });
    response.end(request.method === 'HEAD' ? undefined : body);
  });

  const sockets = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  server.on('upgrade', (request, socket, head) => {
    if (pathOf(request) !== '/ws') return refuse(socket, '404 Not Found', 'not found');
    if (!hostAllowed(request)) return refuse(socket, '421 Misdirected Request', 'this server does not answer to that host name');
    if (request.headers.origin !== `http://${request.headers.host}`) {
      return refuse(socket, '403 Forbidden', 'only this server\'s own page may connect');
    }
    sockets.handleUpgrade(request, socket, head, (ws) => sockets.emit('connection', ws));
  });

  let connected = client.isConnected();
  sockets.on('connection', (ws) => {
    const send = (message) => {
      if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(message));
    };
    const session = new Session({ client, writable, send });
    sessions.add(session);
    send({ event: 'hello', writable, connected, types: writableTypes });
    ws.on('message', (data) => session.run(() => session.handle(String(data))));
    // A bad frame or an oversized message: ws closes the socket after this.
    ws.on('error', () => {});
    ws.on('close', () => {
      sessions.delete(session);
      session.run(() => session.close());
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.removeListener('error', reject);
      resolve();
    });
  });

  // The client reconnects by itself; the pages see its state within a poll.
  const poll = setInterval(() => {
    const now = client.isConnected();
    if (now === connected) return;
    connected = now;
    debugLog('web', connected ? 'the client is connected again' : 'the client lost its broker; it reconnects by itself');
    for (const session of sessions) {
      session.send({ event: 'status', connected });
      if (connected) session.run(() => session.applyWatch());
    }
  }, STATUS_POLL_MS);
  const bound = server.address();
  hostNames = hostNamesFor(bound.address);
  const urlHost = bound.family === 'IPv6' ? `[${bound.address}]` : bound.address;

  return {
    url: `http://${urlHost}:${bound.port}/`,
    host: bound.address,
    port: bound.port,
    loopback: hostNames.loopbackOnly,
    async close() {
      clearInterval(poll);
      for (const ws of sockets.clients) ws.terminate();
      await Promise.all([...sessions].map((session) => session.run(() => session.close())));
      sessions.clear();
      sockets.close();
      const closed = new Promise((resolve) => server.close(resolve));
      server.closeAllConnections();
      await closed;
    },
  };
}

module.exports = { startWebServer };
