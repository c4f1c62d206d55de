'use strict';
// The --listen option of `orvane web`: "HOST:PORT", "[IPv6]:PORT" or a bare
// PORT (on 127.0.0.1).

const { UsageError } = require('./errors');

const DEFAULT_LISTEN = '127.0.0.1:8080';

function parsePort(text, whole) {
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) throw new UsageError(`--listen needs a port from 0 to 65535, got '${whole}'`);
  return port;
}

function parseListen(text = DEFAULT_LISTEN) {
  if (/^\d+$/.test(text)) return { host: '127.0.0.1', port: parsePort(text, text) };
  const match = /^\[([^\]]+)\]:([^:]*)$/.exec(text) ?? /^([^:[\]]*):([^:]*)$/.exec(text);
  if (!match) throw new UsageError(`--listen needs HOST:PORT (for example 127.0.0.1:8080), got '${text}'`);
  const [, host, port] = match;
  if (host === '') throw new UsageError(`--listen needs a host before the port, got '${text}' (0.0.0.0 for every interface)`);
  return { host, port: parsePort(port, text) };
}

module.exports = { parseListen, DEFAULT_LISTEN };
