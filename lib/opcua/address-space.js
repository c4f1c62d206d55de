'use strict';
// The OPC UA nodes of the tree under the root, made as clients browse or
// name them and dropped when nothing has used them for a while: a tree of
// any size costs what is visited. Values are never kept here: a read goes
// to the broker, a write too (with --writable), each through the client.

const { opcuaStack } = require('./stack');
const { opcuaTypeOf, toVariant, fromVariant } = require('./types');
const { statusOf, statusOfError } = require('./status-codes');
const { readFacts } = require('./node-facts');
const { nodeIdText, JSON_SUFFIX, parentOf, nameOf, childAddress } = require('./node-ids');
const { codeOf } = require('../explorer/call');

// Our subscriptions sample at most this often; OPC UA clients are told so.
const MINIMUM_SAMPLING_MS = 50;
const DEFAULT_IDLE_MS = 60000;
const TREE_NAME = 'Orvane';
// Most nodes never get children: they share this empty map until one comes.
const NO_CHILDREN = new Map();

function extension(metadata, key) {
  return metadata?.extensions?.find((entry) => entry.key === key)?.value ?? null;
}

// The span of a percent dead band: the metadata extension euRange, "LOW..HIGH".
function rangeOf(metadata) {
  const match = /^\s*(-?[\d.eE+-]+)\s*\.\.\s*(-?[\d.eE+-]+)\s*$/.exec(extension(metadata, 'euRange') ?? '');
  return match ? { low: Number(match[1]), high: Number(match[2]) } : null;
}

function accessLevel(canRead, canWrite) {
  return [canRead && 'CurrentRead', canWrite && 'CurrentWrite'].filter(Boolean).join(' | ') || 'None';
}

class LazyAddressSpace {
  /**
   * `clientFor(session)`: the broker client that acts for an OPC UA session
   * (its user's, or the facade's for an anonymous one), null for none.
   */
  constructor({ addressSpace, client, clientFor = () => client, root = '', writable = false, idleMs = DEFAULT_IDLE_MS }) {
    this.addressSpace = addressSpace;
    this.namespace = addressSpace.getOwnNamespace();
    this.client = client;
    this.clientFor = clientFor;
    // Set by the server while node-opcua starts the reads of one request.
    this.reader = null;
    this.access = null;
    this.root = root;
    this.writable = writable;
    this.idleMs = idleMs;
    this.entries = new Map();
    this.pending = new Map();
    const node = this.namespace.addObject({
      nodeId: nodeIdText(root),
      browseName: root === '' ? TREE_NAME : nameOf(root),
      typeDefinition: 'FolderType',
      organizedBy: addressSpace.rootFolder.objects,
      eventNotifier: 1,
    });
    node.$orvaneAddress = root;
    this.rootEntry = this.track({ address: root, kind: 'folder', type: 'unknown', range: null, node, parent: null });
    this.sweeper = setInterval(() => this.sweep(), Math.max(1000, idleMs / 2));
    this.sweeper.unref();
  }

  get rootName() {
    return this.rootEntry.node.browseName.name;
  }

  close() {
    clearInterval(this.sweeper);
  }

  inScope(address) {
    return this.root === '' || address === this.root || address.startsWith(`${this.root}/`);
  }

  track(entry) {
    Object.assign(entry, { children: NO_CHILDREN, lastUsed: Date.now(), pins: 0, refreshing: null });
    this.entries.set(entry.address, entry);
    const { parent } = entry;
    if (parent) {
      if (parent.children === NO_CHILDREN) parent.children = new Map();
      parent.children.set(nameOf(entry.address), entry);
    }
    return entry;
  }

  entryOfNode(node) {
    const entry = this.entries.get(node?.$orvaneAddress);
    return entry?.node === node ? entry : null;
  }

  touch(entry) {
    entry.lastUsed = Date.now();
    return entry;
  }

  pin(entry) {
    entry.pins += 1;
  }

  unpin(entry) {
    entry.pins = Math.max(0, entry.pins - 1);
    this.touch(entry);
  }

  /** The entry of `address`, made with its parents if the broker has it; null if not. */
  async ensure(address) {
    if (!this.inScope(address)) return null;
    const known = this.entries.get(address);
    if (known) return this.touch(known);
    if (this.pending.has(address)) return this.pending.get(address);
    const made = (async () => {
      const parent = await this.ensure(parentOf(address));
      if (!parent) return null;
      const [facts] = await readFacts(this.client, [address]);
      return facts ? this.add(parent, facts) : null;
    })().finally(() => this.pending.delete(address));
    this.pending.set(address, made);
    return made;
  }

  /** Brings the children of `entry` in line with the broker's: new ones made, vanished ones dropped. */
  async refreshChildren(entry) {
    this.touch(entry);
    if (entry.refreshing) return entry.refreshing;
    entry.refreshing = (async () => {
      let names;
      try {
        names = Array.from((await this.client.browse(entry.address)).value ?? []);
      } catch (error) {
        if (codeOf(error) === 'OV_INVALID_ADDRESS' && entry !== this.rootEntry) this.drop(entry);
        return;
      }
      const wanted = new Set(names);
      for (const [name, child] of entry.children) if (!wanted.has(name)) this.drop(child);
      const missing = names.filter((name) => !entry.children.has(name)).map((name) => childAddress(entry.address, name));
      for (const facts of await readFacts(this.client, missing)) {
        if (facts && !this.entries.has(facts.address) && this.entries.get(entry.address) === entry) this.add(entry, facts);
      }
    })().finally(() => {
      entry.refreshing = null;
    });
    return entry.refreshing;
  }

  add(parent, facts) {
    const existing = this.entries.get(facts.address);
    if (existing) return existing;
    const node = facts.kind === 'variable' ? this.addVariable(parent, facts) : this.addFolder(parent, facts);
    // Only what monitored items need: the value and the rest of the metadata live in the broker.
    const { address, kind, type } = facts;
    return this.track({ address, kind, type, range: rangeOf(facts.metadata), node, parent });
  }

  describe(facts) {
    const { metadata } = facts;
    return {
      nodeId: nodeIdText(facts.address),
      browseName: nameOf(facts.address),
      displayName: metadata?.displayName || nameOf(facts.address),
      description: metadata?.description ?? undefined,
    };
  }

  addFolder(parent, facts) {
    const folder = this.namespace.addObject({
      ...this.describe(facts),
      typeDefinition: 'FolderType',
      organizedBy: parent.node,
      eventNotifier: 1,
    });
    folder.$orvaneAddress = facts.address;
    return folder;
  }

  addVariable(parent, facts) {
    const { metadata, type, address } = facts;
    const operations = metadata?.operations;
    const canRead = operations ? operations.read : true;
    const canWrite = this.writable && (operations ? operations.write : true);
    const { dataType, valueRank } = opcuaTypeOf(type);
    const access = accessLevel(canRead, canWrite);
    const variable = this.namespace.addVariable({
      ...this.describe(facts),
      [parent.kind === 'variable' ? 'componentOf' : 'organizedBy']: parent.node,
      dataType,
      valueRank,
      arrayDimensions: valueRank === 1 ? [0] : undefined,
      accessLevel: access,
      userAccessLevel: access,
      minimumSamplingInterval: MINIMUM_SAMPLING_MS,
    });
    variable.$orvaneAddress = address;
    this.bindValue(variable);
    this.addProperties(variable, facts);
    return variable;
  }

  // Reads and writes go to the broker every time, through the client that
  // acts for the session's user. Every variable shares the same functions
  // (node-opcua calls them with the variable as `this`): a node costs no
  // closures of its own.
  bindValue(variable, json = false) {
    const space = this;
    variable.$orvaneJson = json;
    variable.$writerContext = null;
    if (!this.access) {
      const writeValue = variable.writeValue;
      this.access = {
        writeValue(context, ...rest) {
          this.$writerContext = context;
          return writeValue.call(this, context, ...rest);
        },
        timestamped_get(callback) {
          space.readValue(this, callback);
        },
        timestamped_set(dataValue, callback) {
          space.writeValue(this, dataValue, callback);
        },
      };
    }
    variable.writeValue = this.access.writeValue;
    variable.bindVariable(this.access, true);
  }

  readValue(variable, callback) {
    const { DataValue, StatusCodes } = opcuaStack();
    const address = variable.$orvaneAddress;
    const client = this.reader ?? this.client;
    const read = variable.$orvaneJson ? client.readJson(address, -1) : client.read(address);
    read.then(
      (result) => callback(null, new DataValue({ value: toVariant(result), statusCode: StatusCodes.Good, sourceTimestamp: new Date() })),
      (error) => callback(null, new DataValue({ statusCode: statusOfError(error) })),
    );
  }

  writeValue(variable, dataValue, callback) {
    const { StatusCodes } = opcuaStack();
    const address = variable.$orvaneAddress;
    const client = this.clientFor(variable.$writerContext?.session);
    variable.$writerContext = null;
    if (!client) return callback(null, StatusCodes.BadUserAccessDenied);
    const write = variable.$orvaneJson
      ? client.writeJson(address, fromVariant(dataValue.value, 'string'))
      : client.write(address, fromVariant(dataValue.value, this.entries.get(address)?.type), this.entries.get(address)?.type);
    return write.then(
      (result) => callback(null, statusOf(result?.text ?? 'OV_OK')),
      (error) => callback(null, statusOfError(error)),
    );
  }

  addProperties(variable, facts) {
    const { DataType, makeEUInformation, Range } = opcuaStack();
    const { metadata, type, address } = facts;
    if (metadata?.unit) {
      this.namespace.addVariable({
        propertyOf: variable,
        browseName: { name: 'EngineeringUnits', namespaceIndex: 0 },
        dataType: 'EUInformation',
        value: { dataType: DataType.ExtensionObject, value: makeEUInformation(metadata.unit, metadata.unit, metadata.unit) },
      });
    }
    const range = rangeOf(metadata);
    if (range) {
      this.namespace.addVariable({
        propertyOf: variable,
        browseName: { name: 'EURange', namespaceIndex: 0 },
        dataType: 'Range',
        value: { dataType: DataType.ExtensionObject, value: new Range(range) },
      });
    }
    if (type === 'flatbuffers') {
      const typeAddress = metadata?.references?.find((reference) => reference.role === 'readType')?.target ?? '';
      this.namespace.addVariable({
        propertyOf: variable,
        browseName: 'TypeAddress',
        dataType: 'String',
        value: { dataType: DataType.String, value: typeAddress },
      });
      const json = this.namespace.addVariable({
        nodeId: `${nodeIdText(address)}${JSON_SUFFIX}`,
        browseName: 'JSON',
        componentOf: variable,
        dataType: 'String',
        accessLevel: accessLevel(true, this.writable),
        userAccessLevel: accessLevel(true, this.writable),
        minimumSamplingInterval: MINIMUM_SAMPLING_MS,
      });
      json.$orvaneAddress = address;
      this.bindValue(json, true);
    }
  }

  /** Drops an entry and everything below it from the address space. */
  drop(entry) {
    for (const child of [...entry.children.values()]) this.drop(child);
    if (this.entries.get(entry.address) !== entry) return;
    this.entries.delete(entry.address);
    entry.parent?.children.delete(nameOf(entry.address));
    entry.dropped = true;
    this.addressSpace.deleteNode(entry.node);
  }

  // Leaves first: a node with children still shown stays.
  sweep(now = Date.now()) {
    for (const entry of [...this.entries.values()]) {
      if (entry === this.rootEntry || entry.pins > 0 || entry.children.size > 0) continue;
      if (now - entry.lastUsed >= this.idleMs) this.drop(entry);
    }
  }

  get size() {
    return this.entries.size;
  }
}

module.exports = { LazyAddressSpace, MINIMUM_SAMPLING_MS };
