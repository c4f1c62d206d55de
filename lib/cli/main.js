'use strict';
// The `orvane` command: parses the command line, connects a client to the
// broker and runs one command. Exit status 0 on success, 1 for a refusal
// by the broker or a node, 2 for a bad command line. The program passes in
// its command table (bin/orvane.js adds `web`); the terminal commands alone
// are the default.

const { parseArguments, usage, helpPointer } = require('./arguments');
const { commands: terminalCommands } = require('./commands');
const { UsageError, CommandError } = require('../explorer/errors');
const { parseValue } = require('../explorer/parse-value');
const { connect } = require('../explorer/connection');
const { withPassword } = require('./password');
const { version } = require('../../package.json');

function progressOnTerminal(stderr) {
  if (!stderr.isTTY) return undefined;
  return (count, last) => stderr.write(last ? '\r\x1b[K' : `\r${count} nodes…`);
}

async function main(argv, {
  stdin = process.stdin, stdout = process.stdout, stderr = process.stderr, commands = terminalCommands,
} = {}) {
  let parsed;
  try {
    parsed = parseArguments(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    stderr.write(`orvane: ${error.message}\n${helpPointer}\n`);
    return 2;
  }
  const { options, command, operands } = parsed;
  if (options.help) {
    stdout.write(usage);
    return 0;
  }
  if (options.version) {
    stdout.write(`orvane ${version}\n`);
    return 0;
  }
  // A value with its type is checked before connecting: a typo is named
  // as such, whether or not a broker runs. Without --type, write checks it
  // against the node's type once it has read it.
  try {
    if ((command === 'write' || command === 'create') && options.type !== undefined) parseValue(operands[1], options.type);
  } catch (error) {
    stderr.write(`orvane: ${error.message}\n`);
    return 2;
  }

  const { OrvaneSystem } = require('../..');
  let connection;
  let stop;
  const stopped = new Promise((resolve) => {
    stop = resolve;
  });
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
  try {
    if (!Object.hasOwn(commands, command)) throw new UsageError(`${command} is not part of this program`);
    const remote = await withPassword(options, { stdin, stderr });
    const run = commands[command];
    // A command that opens its own clients gets the remote with its password.
    if (run.connectsItself) {
      await run(null, operands, { ...options, remote }, stdout, progressOnTerminal(stderr), stopped);
      return 0;
    }
    connection = await connect(OrvaneSystem, { ...options, remote }, { requireBroker: !run.waitsForBroker });
    await run(connection.client, operands, options, stdout, progressOnTerminal(stderr), stopped);
    return 0;
  } catch (error) {
    if (error instanceof UsageError) {
      stderr.write(`orvane: ${error.message}\n`);
      return 2;
    }
    if (error instanceof CommandError) {
      stderr.write(`orvane: ${error.message}\n`);
      return 1;
    }
    throw error;
  } finally {
    process.removeListener('SIGINT', stop);
    process.removeListener('SIGTERM', stop);
    if (connection) await connection.system.stop();
  }
}

module.exports = { main };
