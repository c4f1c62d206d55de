'use strict';
// The two ways an explorer command fails: a bad command line or request,
// and a refusal by the broker or a node (with the code it named, if any).
// The CLI exits 2 and 1 for them; the web page shows either message as it is.

class UsageError extends Error {}

class CommandError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

module.exports = { UsageError, CommandError };
