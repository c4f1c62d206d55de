'use strict';
// The HTTP(S) server of `orvane web`: the page's few files, the login page
// when logins are required, and the WebSocket endpoint /ws through which
// each page talks to the broker (lib/web/session.js) with the client of
// its login (lib/web/login-sessions.js) or the server's own
// (lib/web/open-access.js).
//
// A WebSocket is not bound by the browser's same-origin rule: any site the
// user visits could open one to this server and, on a writable one, write
// to the machine. So an upgrade is accepted only from this server's own
// page (its Origin is the Host asked for), and every request only under a
// name the server is reachable by (lib/web/host-names.js), which keeps
// DNS-rebound names out as well. A login form is taken only from the same
// origin too, and the session cookie is SameSite=Strict.

const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const { WebSocketServer, WebSocket } = require('ws');
const { Session } = require('./session');
const { hostNamesFor } = require('./host-names');
const { loginRoutes } = require('./login-routes');
const { redirect, sendPage } = require('./responses');
const { connectionStatus } = require('../explorer/client');
const { writableTypes } = require('../explorer/parse-value');
const { debugLog } = require('../debug-log');

const PAGE_DIR = path.join(__dirname, 'page');
// The only files served: nothing in a request's path reaches the file system.
// The login page needs the style sheet before any login.
const PAGE_FILES = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/app.js': ['app.js', 'text/javascript; charset=utf-8'],
  '/trend.js': ['trend.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8', 'public'],
};
const MAX_MESSAGE_BYTES = 1 << 20;
const STATUS_POLL_MS = 250;
// The close code that tells a page its login has ended.
const SESSION_ENDED = 4001;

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
 * Starts serving on `host`:`port` (0 for any free port); over HTTPS with
 * `tls` ({cert, key}). `access` gives each request its broker session.
 * Resolves with { url, host, port, loopback, close() }.
 */
async function startWebServer({ access, host, port, writable, tls }) {
  const scheme = tls ? 'https' : 'http';
  // Set once listening: the names depend on the address bound.
  let hostNames;
  const hostAllowed = (request) => hostNames.allows(request.headers.host);
  const sameOrigin = (request) => request.headers.origin === `${scheme}://${request.headers.host}`;

  const loginRoute = loginRoutes({ access, sameOrigin });

  const serve = (request, response) => {
    if (!hostAllowed(request)) {
      response.writeHead(421, { 'Content-Type': 'text/plain' }).end('this server does not answer to that host name\n');
      return;
    }
    const where = pathOf(request);
    if (access.requiresLogin && loginRoute(request, response, where)) return;
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = where !== null && Object.hasOwn(PAGE_FILES, where) ? PAGE_FILES[where] : undefined;
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    if (access.requiresLogin && file[2] !== 'public' && !access.identify(request)) return redirect(response, '/login');
    sendPage(request, response, 200, file[1], fs.readFileSync(path.join(PAGE_DIR, file[0])));
  };
  const server = tls ? https.createServer({ cert: tls.cert, key: tls.key }, serve) : http.createServer(serve);

  const sockets = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  server.on('upgrade', (request, socket, head) => {
    if (pathOf(request) !== '/ws') return refuse(socket, '404 Not Found', 'not found');
    if (!hostAllowed(request)) return refuse(socket, '421 Misdirected Request', 'this server does not answer to that host name');
    if (!sameOrigin(request)) return refuse(socket, '403 Forbidden', 'only this server\'s own page may connect');
    const session = access.identify(request);
    if (!session) return refuse(socket, '401 Unauthorized', 'log in first');
    sockets.handleUpgrade(request, socket, head, (ws) => opened(ws, session));
  });

  function opened(ws, session) {
    const send = (message) => {
      if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(message));
    };
    const conversation = new Session({ client: session.client, writable, send });
    const page = {
      conversation,
      send,
      end: (why) => ws.close(SESSION_ENDED, why),
    };
    session.pages.add(page);
    send({ event: 'hello', writable, connected: session.connected, types: writableTypes, user: session.user });
    ws.on('message', (data) => {
      const request = conversation.receive(String(data));
      // The page's own periodic requests do not keep an unattended session alive.
      if (request?.background !== true) access.touch(session);
    });
    // A bad frame or an oversized message: ws closes the socket after this.
    ws.on('error', () => {});
    ws.on('close', () => {
      session.pages.delete(page);
      conversation.run(() => conversation.close());
    });
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.removeListener('error', reject);
      resolve();
    });
  });

  // Each client reconnects by itself; its pages see its state within a poll.
  let polling = false;
  const poll = setInterval(async () => {
    if (polling) return;
    polling = true;
    try {
      await access.sweep();
      for (const session of [...access.sessions()]) {
        const status = await connectionStatus(session.client);
        if (access.loginLost(status)) {
          await access.end(session, 'login lost');
          continue;
        }
        const now = status.isGood;
        if (now === session.connected) continue;
        session.connected = now;
        debugLog('web', now ? 'a client is connected again' : 'a client lost its broker; it reconnects by itself');
        for (const page of session.pages) {
          page.send({ event: 'status', connected: now });
          if (now) page.conversation.run(() => page.conversation.applyWatch());
        }
      }
    } finally {
      polling = false;
    }
  }, STATUS_POLL_MS);
  const bound = server.address();
  hostNames = hostNamesFor(bound.address);
  const urlHost = bound.family === 'IPv6' ? `[${bound.address}]` : bound.address;

  return {
    url: `${scheme}://${urlHost}:${bound.port}/`,
    host: bound.address,
    port: bound.port,
    loopback: hostNames.loopbackOnly,
    async close() {
      clearInterval(poll);
      const pages = [...access.sessions()].flatMap((session) => [...session.pages]);
      for (const ws of sockets.clients) ws.terminate();
      await Promise.all(pages.map((page) => page.conversation.run(() => page.conversation.close())));
      await access.close();
      sockets.close();
      const closed = new Promise((resolve) => server.close(resolve));
      server.closeAllConnections();
      await closed;
    },
  };
}

module.exports = { startWebServer };
