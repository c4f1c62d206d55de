'use strict';
// The IPC directory the module uses when none is given, so that a message
// can name it: $XDG_RUNTIME_DIR/orvane when that is a usable directory,
// else /tmp/orvane-<uid>.

const fs = require('node:fs');
const path = require('node:path');

function defaultIpcDirectory(env = process.env) {
  const runtime = env.XDG_RUNTIME_DIR;
  if (runtime?.startsWith('/')) {
    try {
      fs.accessSync(runtime, fs.constants.W_OK | fs.constants.X_OK);
      return path.join(runtime, 'orvane');
    } catch {
      // not usable: the fallback below
    }
  }
  return `/tmp/orvane-${process.geteuid()}`;
}

module.exports = { defaultIpcDirectory };
