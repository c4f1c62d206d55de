'use strict';
// Runs one middleware call for an explorer command: a rejection becomes a
// CommandError that names the command, the address, the code and what the
// code means.

const { CommandError } = require('./errors');
const { hints } = require('./hints');

// The code a rejection names: the whole message of a middleware failure,
// the end of a conversion failure's message.
function codeOf(error) {
  return /\bOV_[A-Z_]+\b/.exec(error.message)?.[0];
}

async function call(what, address, promise) {
  try {
    return await promise;
  } catch (error) {
    const hint = hints[error.message];
    throw new CommandError(`${what} '${address}': ${error.message}${hint ? ` (${hint})` : ''}`, codeOf(error));
  }
}

module.exports = { call, codeOf };
