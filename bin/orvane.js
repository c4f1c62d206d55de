#!/usr/bin/env node
'use strict';
// orvane: browse, read, write and watch the nodes of an Orvane broker, on
// the terminal (lib/cli) or on a web page (lib/web).
const { main } = require('../lib/cli/main');
const { commands } = require('../lib/cli/commands');

// Loaded on use: only `web` needs the HTTP and WebSocket servers.
const web = (...args) => require('../lib/web/command').web(...args);
web.connectsItself = true;

main(process.argv.slice(2), { commands: { ...commands, web } }).then(
  (status) => {
    process.exitCode = status;
  },
  (error) => {
    console.error('orvane:', error);
    process.exitCode = 1;
  },
);
