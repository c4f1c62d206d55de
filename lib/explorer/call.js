'use strict';
// Runs one middleware call for an explorer command: a rejection becomes a
// CommandError that names the command, the address, the code and what the
// code means.

const { CommandError } = require('./errors');
const { hints } = require('./hints');
const { debugLog } = require('../debug-log');

// An address as a log line shows it: a control character cannot start a line of its own.
const logSafe = (text) => text.replace(/[\x00-\x1f\x7f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);

// The code a rejection names: the whole message of a middleware failure,
// the end of a conversion failure's message.
function codeOf(error) {
  return /\bOV_[A-Z_]+\b/.exec(error.message)?.[0];
}

async function call(what, address, promise) {
  try {
    return await promise;
  } catch (error) {
    if (error.code === 'ABORT_ERR') throw new CommandError(`${what} '${address}': interrupted`);
    debugLog('explorer', `${what} ${logSafe(String(address))} failed: ${codeOf(error) ?? 'not a middleware code'}`);
    const hint = hints[error.message];
    throw new CommandError(`${what} '${address}': ${error.message}${hint ? ` (${hint})` : ''}`, codeOf(error));
  }
}

module.exports = { call, codeOf };
