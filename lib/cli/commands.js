'use strict';
// The explorer's terminal commands, each on a connected client. They print
// to `out` (a writable stream) and report failures by throwing a CommandError.

const { formatValue, formatTyped } = require('../explorer/format');
const { parseValue, canonicalType, writableTypes } = require('../explorer/parse-value');
const { jsonLine } = require('../explorer/json-line');
const { CommandError } = require('../explorer/errors');
const { call } = require('../explorer/call');
const { readNodeMetadata } = require('../explorer/node-metadata');
const { readNotification } = require('../explorer/notification');
const { SubscriptionProperties } = require('../tables');

async function browse(client, [address], options, out) {
  const { value } = await call('browse', address, client.browse(address));
  for (const name of value ?? []) out.write(`${name}\n`);
}

function join(parent, name) {
  return parent === '' ? name : `${parent}/${name}`;
}

// Depth first, printing each node as it is reached; on a terminal, stderr
// shows how many nodes have been visited so far.
async function tree(client, [root = ''], options, out, progress) {
  const maxDepth = options.depth ?? Infinity;
  let visited = 0;
  const visit = async (address, name, depth) => {
    let children = [];
    let failure = '';
    if (depth < maxDepth) {
      try {
        children = (await client.browse(address)).value ?? [];
      } catch (error) {
        if (error.code === 'ABORT_ERR') throw new CommandError(`tree '${address}': interrupted`);
        failure = `  (${error.message})`;
      }
    }
    if (name !== null) out.write(`${'  '.repeat(depth - 1)}${name}${failure}\n`);
    else if (failure) throw new CommandError(`tree '${address}':${failure.replace(/[()]/g, '')}`);
    visited += 1;
    if (progress && visited % 200 === 0) progress(visited);
    for (const child of children) await visit(join(address, child), child, depth + 1);
  };
  await visit(root, null, 0);
  if (progress) progress(visited, true);
}

async function read(client, [address], options, out) {
  const result = await call('read', address, client.read(address));
  out.write(`${options.json ? jsonLine(address, result) : formatTyped(result)}\n`);
}

// The value and type a write or create sends: those of --type when given;
// for a write without it, the node's own type (so that '42' stays a string
// on a string node); for a create without it, what the text reads as.
async function typedValue(client, command, address, text, options) {
  if (options.type !== undefined) return { value: parseValue(text, options.type), type: canonicalType(options.type) };
  if (command === 'create') return { value: parseValue(text), type: undefined };
  const { type } = await call('write', address, client.read(address));
  if (!writableTypes.includes(type)) return { value: parseValue(text), type: undefined };
  return { value: parseValue(text, type), type };
}

function printResult(out, result) {
  out.write(`${result.text}\n`);
}

async function write(client, [address, text], options, out) {
  const { value, type } = await typedValue(client, 'write', address, text, options);
  printResult(out, await call('write', address, type ? client.write(address, value, type) : client.write(address, value)));
}

async function create(client, [address, text], options, out) {
  const { value, type } = await typedValue(client, 'create', address, text, options);
  await call('create', address, type ? client.create(address, value, type) : client.create(address, value));
  out.write('OV_OK\n');
}

async function remove(client, [address], options, out) {
  printResult(out, await call('remove', address, client.remove(address)));
}

// Prints the fields of a plain object, one "name: value" a line, nested ones indented.
function printFields(object, out, indent = '') {
  for (const [field, value] of Object.entries(object)) {
    if (value === null || (Array.isArray(value) && value.length === 0)) continue;
    if (Array.isArray(value)) {
      out.write(`${indent}${field}:\n`);
      for (const item of value) out.write(`${indent}  - ${Object.values(item).map((v) => formatValue(v)).join(' ')}\n`);
    } else if (typeof value === 'object') {
      out.write(`${indent}${field}:\n`);
      printFields(value, out, `${indent}  `);
    } else {
      out.write(`${indent}${field}: ${value}\n`);
    }
  }
}

async function meta(client, [address], options, out) {
  printFields(await readNodeMetadata(client, address), out);
}

async function json(client, [address], options, out) {
  if (options.write !== undefined) {
    const result = await call('json', address, client.writeJson(address, options.write));
    out.write(`${result.text}\n`);
    return;
  }
  const { value } = await call('json', address, client.readJson(address, options.indent ?? 2));
  out.write(`${value}\n`);
}

// Subscribes to the addresses and prints each change as
// "<time> <address> <value> (<type>)" until `options.count` changes or `stop`.
async function watch(client, addresses, options, out, progress, stopped) {
  let seen = 0;
  let finish;
  const done = new Promise((resolve) => {
    finish = resolve;
  });
  const onChange = (result, item) => {
    const info = readNotification(item.info) ?? {};
    if (info.kind === 'keepAlive') return;
    const time = info.time ?? new Date();
    const address = info.address || (addresses.length === 1 ? addresses[0] : '?');
    const shown = result.isGood ? formatTyped(item) : result.text;
    out.write(`${time.toISOString()} ${address} ${shown}\n`);
    seen += 1;
    if (options.count !== undefined && seen >= options.count) finish();
  };
  const subscription = await call(
    'watch', addresses.join(' '),
    client.createSubscription(SubscriptionProperties.build(watchProperties(options)), onChange),
  );
  await call('watch', addresses.join(' '), subscription.subscribeMulti(addresses));
  if (options.count === 0) finish();
  await Promise.race([done, stopped]);
  await subscription.unsubscribeAll().catch(() => {});
}

// Every change, sampled and published every `--interval` ms (default 100).
function watchProperties(options) {
  const interval = options.interval ?? 100;
  return {
    id: `orvane-watch-${process.pid}`,
    publishIntervalMs: interval,
    properties: [{ valueType: 'SamplingInterval', value: { milliseconds: interval } }],
  };
}

// Loaded on use: only `opcua` needs node-opcua. It opens its own clients.
const opcua = (...args) => require('../opcua/command').opcua(...args);
opcua.connectsItself = true;

module.exports = { commands: { browse, tree, read, write, create, remove, watch, meta, json, opcua } };
