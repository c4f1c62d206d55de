'use strict';
// node-opcua, on which the facade is built. It is an optional dependency of
// the package, so that the middleware binding installs without it; a
// missing stack is said in one sentence, not as a stack trace. Loaded on
// first use: the other commands never pay for it.

const { format } = require('node:util');
const { CommandError } = require('../explorer/errors');

// The companions come with node-opcua-server at its own pinned versions.
const modules = [
  'node-opcua-server',
  'node-opcua-variant',
  'node-opcua-status-code',
  'node-opcua-data-value',
  'node-opcua-data-model',
  'node-opcua-data-access',
  'node-opcua-nodeid',
  'node-opcua-types',
  'node-opcua-secure-channel',
  'node-opcua-certificate-manager',
];

let stack;

// node-opcua logs its warnings on stdout, where the command prints what it
// serves: they go to stderr instead. Its check for RSA PKCS#1 v1.5 is left
// out: no security policy the facade offers uses that padding.
function logToStderr(debug) {
  const log = (context, ...args) => {
    if (context?.filename === 'verify_pcks1') return;
    process.stderr.write(`orvane opcua: node-opcua: ${format(...args)}\n`);
  };
  debug.setWarningLogger(log);
  debug.setErrorLogger(log);
}

function opcuaStack() {
  if (stack) return stack;
  try {
    require.resolve('node-opcua-server');
  } catch {
    throw new CommandError('orvane opcua needs node-opcua-server, an optional dependency of this package that is not installed'
      + ' (npm install node-opcua-server@2.182.2)');
  }
  logToStderr(require('node-opcua-debug'));
  stack = Object.assign({}, ...modules.map((name) => require(name)));
  return stack;
}

module.exports = { opcuaStack };
