'use strict';
// `orvane web`: serves the live explorer page for the client until the
// command is stopped (Ctrl-C or SIGTERM). It starts whether or not a broker
// runs: the client connects when one appears, and the page follows.

const { startWebServer } = require('./server');
const { parseListen } = require('../explorer/listen-address');
const { CommandError } = require('../explorer/errors');
const { brokerLocation } = require('../explorer/connection');

async function web(client, operands, options, out, progress, stopped, err = process.stderr) {
  if (!client.isConnected()) {
    err.write(`orvane web: no broker at ${brokerLocation(options.remote, options.ipc)} yet; the page connects when one starts\n`);
  }
  const { host, port } = parseListen(options.listen);
  let server;
  try {
    server = await startWebServer({ client, host, port, writable: options.writable === true });
  } catch (error) {
    throw new CommandError(`cannot listen on ${host}:${port}: ${error.message}`);
  }
  const reach = server.loopback ? 'loopback only' : 'reachable from other machines';
  const mode = options.writable ? 'writable' : 'read-only (--writable allows writes)';
  out.write(`orvane web: serving ${server.url} (${reach}, ${mode}); Ctrl-C ends\n`);
  try {
    await stopped;
  } finally {
    await server.close();
  }
}

module.exports = { web };
