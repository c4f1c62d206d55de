'use strict';
// The debug log of the programs around the module: with ORVANE_LOG=debug,
// the CLI and the web server write what they connect to and why a request
// failed to stderr, in the lines of the module's own log ("orvane cli: …").
// A line never carries a value; a remote goes through maskPassword
// (lib/explorer/remote-text.js).

const enabled = process.env.ORVANE_LOG === 'debug';

function debugLog(component, line) {
  if (enabled) process.stderr.write(`orvane ${component}: ${line}\n`);
}

module.exports = { debugLog };
