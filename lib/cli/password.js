'use strict';
// The password of a tcp:// remote (or an ipc:// one that logs in as a broker user), from somewhere other users cannot read
// it: a file (--password-file), the environment (ORVANE_PASSWORD) or, when
// the remote names a user without one, the terminal (without echo) or the
// first line of stdin. A password on the command line still works, but
// anyone on the machine sees it in the process list: the CLI says so.

const fs = require('node:fs');
const { UsageError } = require('../explorer/errors');

const PASSWORD_VARIABLE = 'ORVANE_PASSWORD';

// [whole match, "tcp://user" or "ipc://user", password or undefined, rest]
function splitRemote(remote) {
  return /^((?:tcp|ipc):\/\/[^:@/?]+)(?::([^@/?]*))?(@.*)$/i.exec(remote);
}

function firstLine(text) {
  return text.split(/\r?\n/, 1)[0];
}

// Reads one line from a terminal without showing what is typed.
function promptHidden(question, stdin, stderr) {
  return new Promise((resolve, reject) => {
    let typed = '';
    // No echo from before the question is asked.
    stdin.setRawMode(true);
    stderr.write(question);
    stdin.resume();
    stdin.setEncoding('utf8');
    const finish = (error) => {
      stdin.setRawMode(false);
      stdin.pause();
      stdin.removeListener('data', onData);
      stderr.write('\n');
      if (error) reject(error);
      else resolve(typed);
    };
    const onData = (chunk) => {
      for (const character of chunk) {
        if (character === '\r' || character === '\n' || character === '\u0004') return finish();
        if (character === '\u0003') return finish(new UsageError('no password given'));
        if (character === '\u007f' || character === '\b') typed = typed.slice(0, -1);
        else typed += character;
      }
    };
    stdin.on('data', onData);
  });
}

async function readStdinLine(stdin) {
  let text = '';
  for await (const chunk of stdin) {
    text += chunk;
    if (text.includes('\n')) break;
  }
  return firstLine(text);
}

/**
 * The remote with its password in place (percent-encoded), taken from
 * `options.password-file`, the environment or a prompt when the remote
 * has a user and no password; any other remote as it is.
 */
async function withPassword(options, { stdin = process.stdin, stderr = process.stderr, env = process.env } = {}) {
  const parts = splitRemote(options.remote);
  const file = options['password-file'];
  if (!parts) {
    if (file !== undefined) throw new UsageError('--password-file needs a remote tcp://USER@HOST:PORT or ipc://USER@');
    return options.remote;
  }
  const [, userPart, given, rest] = parts;
  if (given !== undefined) {
    if (file !== undefined) throw new UsageError('the remote has a password already: leave it out and keep --password-file');
    stderr.write(`orvane: a password on the command line can be read by other users; use --password-file, ${PASSWORD_VARIABLE} or the prompt\n`);
    return options.remote;
  }
  let password;
  if (file !== undefined) {
    try {
      password = firstLine(fs.readFileSync(file, 'utf8'));
    } catch (error) {
      throw new UsageError(`cannot read the password file ${file}: ${error.code ?? error.message}`);
    }
  } else if (env[PASSWORD_VARIABLE] !== undefined) {
    password = env[PASSWORD_VARIABLE];
  } else if (stdin.isTTY) {
    password = await promptHidden(`password for ${userPart.slice('tcp://'.length)}${rest.split('?')[0]}: `, stdin, stderr);
  } else {
    password = await readStdinLine(stdin);
  }
  // Not handed on to anything this process starts.
  delete env[PASSWORD_VARIABLE];
  if (password === '') throw new UsageError('no password given');
  return `${userPart}:${encodeURIComponent(password)}${rest}`;
}

module.exports = { withPassword, PASSWORD_VARIABLE };
