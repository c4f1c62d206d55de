'use strict';
// The `orvane` command: parses the command line, connects a client to the
// broker and runs one command. Exit status 0 on success, 1 for a refusal
// by the broker or a node, 2 for a bad command line. The program passes in
// its command table (bin/orvane.js adds `web`); the terminal commands alone
// are the default.

const { parseArguments, usage } = require('./arguments');
const { commands: terminalCommands } = require('./commands');
const { UsageError, CommandError } = require('../explorer/errors');
const { canonicalType } = require('../explorer/parse-value');
const { version } = require('../../package.json');
const { debugLog, maskRemote } = require('../debug-log');

async function connect(OrvaneSystem, options) {
  const system = new OrvaneSystem(options.ipc);
  await system.start(false);
  debugLog('cli', `connecting to ${maskRemote(options.remote)} (ipc directory ${system.getIpcPath()})`);
  let client;
  try {
    client = await system.createClient(options.remote);
  } catch (error) {
    await system.stop();
    throw new CommandError(`cannot use the remote '${options.remote}': ${error.message}`);
  }
  if (!client.isConnected()) {
    debugLog('cli', `not connected: ${client.getConnectionStatus().text}`);
    const where = system.getIpcPath();
    await system.stop();
    throw new CommandError(`no broker is running at ${where} (start one with orvane-broker --ipc DIR, or pass --ipc)`);
  }
  return { system, client };
}

function progressOnTerminal(stderr) {
  if (!stderr.isTTY) return undefined;
  return (count, last) => stderr.write(last ? '\r\x1b[K' : `\r${count} nodes…`);
}

async function main(argv, { stdout = process.stdout, stderr = process.stderr, commands = terminalCommands } = {}) {
  let parsed;
  try {
    parsed = parseArguments(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    stderr.write(`orvane: ${error.message}\n${usage}`);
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
  // Checked before connecting, so that a misspelt type name is named as such.
  try {
    if (command === 'write' && options.type !== undefined) canonicalType(options.type);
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
    connection = await connect(OrvaneSystem, options);
    await commands[command](connection.client, operands, options, stdout, progressOnTerminal(stderr), stopped);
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
