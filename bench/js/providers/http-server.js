'use strict';
// A node:http server in a process of its own, for 40.alternatives.js: GET
// /bench/value answers the JSON body {"value":42.5,"type":"double"}, any
// other path 404. Keeps idle connections open for a minute, so a keep-alive
// client is not reconnected between the blocks of a benchmark.
//   node http-server.js
// Prints "ready {port}" once it listens on 127.0.0.1; stops on SIGTERM.

const http = require('node:http');

const KEEP_ALIVE_MS = 60000;

const server = http.createServer((request, response) => {
  if (request.method !== 'GET' || request.url !== '/bench/value') {
    response.writeHead(404).end();
    return;
  }
  const body = JSON.stringify({ value: 42.5, type: 'double' });
  response.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  response.end(body);
});
server.keepAliveTimeout = KEEP_ALIVE_MS;

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`ready ${JSON.stringify({ port: server.address().port })}\n`);
});
process.once('SIGTERM', () => {
  server.closeAllConnections();
  server.close(() => process.exit(0));
});
