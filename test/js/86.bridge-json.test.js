'use strict';
// JSON calls and metadata of imported FlatBuffers nodes: site "a" serves
// Drive tables whose metadata names their type by a site-a address, site
// "b" imports a, and b has types of its own at the same addresses. At b,
// readJson and writeJson of sites/a/… convert with a's type, never b's, and
// give what the same calls give at a; a type a does not export is refused
// with a's code, not looked up at b.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { startBroker, connect } = require('./fixtures/broker');
const { haveNats, startNats } = require('./fixtures/nats');
const { startBridge, haveBridge } = require('./fixtures/bridge');
const { startPeer } = require('./fixtures/tcp-broker');
const { decodeNodeMetadata } = require('../../metadata');

const orvaneCli = path.join(__dirname, '..', '..', 'bin', 'orvane.js');
const skip = (!haveNats && 'needs nats-server') || (!haveBridge && 'orvane-bridge was not built (no libnats)');
const IMPORTED = 'sites/a/';

// What a call gave, comparable between the sites: its fields, or the
// error's message and code.
async function outcome(call) {
  try {
    return { ...(await call()) };
  } catch (error) {
    return { error: error.message, code: error.code };
  }
}

// The metadata of site a as b must show it: every reference names the
// imported address of its target ("" being the site's root).
function importedMetadata(metadata) {
  const references = Object.fromEntries(Object.entries(metadata.references ?? {})
    .map(([role, target]) => [role, target === '' ? 'sites/a' : IMPORTED + target]));
  return { ...metadata, references };
}

describe('JSON calls on imported FlatBuffers nodes', { skip }, () => {
  let nats;
  let siteA;
  let siteB;
  let a;
  let b;
  const peers = [];
  const bridges = [];

  before(async () => {
    nats = await startNats();
    siteA = await startBroker({ memory: [] });
    siteB = await startBroker({ memory: [] });
    a = await connect(siteA.ipcPath);
    b = await connect(siteB.ipcPath);
    peers.push(await startPeer('bridge-typed-nodes.js', [siteA.ipcPath]));
    peers.push(await startPeer('bridge-typed-nodes.js', [siteB.ipcPath, '--decoy']));
    bridges.push(await startBridge({ ipcPath: siteA.ipcPath, site: 'a', nats: nats.url, args: ['--export', 'plant/**'] }));
    bridges.push(await startBridge({ ipcPath: siteB.ipcPath, site: 'b', nats: nats.url, imports: ['a'] }));
  });

  after(async () => {
    for (const bridge of bridges) await bridge.stop();
    for (const peer of peers) await peer.stop();
    await a?.system.stop();
    await b?.system.stop();
    await siteA?.stop();
    await siteB?.stop();
    await nats?.stop();
  });

  it('reads an imported table as the JSON of its site\'s type, as the site does', async () => {
    for (const indent of [[], [-1], [0], [2]]) {
      const there = await outcome(() => a.client.readJson('plant/drive/1', ...indent));
      assert.equal(JSON.parse(there.value).name, 'conveyor', JSON.stringify(there));
      assert.deepStrictEqual(await outcome(() => b.client.readJson(`${IMPORTED}plant/drive/1`, ...indent)), there,
        `readJson indent ${indent}`);
    }
    // A read argument parsed with the site's type reaches the site's node.
    assert.deepStrictEqual(await outcome(() => b.client.readJson(`${IMPORTED}plant/drive/1`, 0, '{"name": "q"}')),
      await outcome(() => a.client.readJson('plant/drive/1', 0, '{"name": "q"}')));
  });

  it('writes JSON to an imported table as the site does, every field kept', async () => {
    // Values no JavaScript number holds (the largest ulong, a double of 17 digits), text beyond ASCII.
    const text = '{"name": "filter ß", "speed": 0.30000000000000004, "mode": "Off", "serial": 18446744073709551615,'
      + ' "axes": [{"name": "x", "position": -0.0, "enabled": false}], "tags": ["", "€"]}';
    assert.deepStrictEqual(await outcome(() => b.client.writeJson(`${IMPORTED}plant/drive/1`, text)),
      await outcome(() => a.client.writeJson('plant/drive/2', text)));
    const written = await a.client.read('plant/drive/1');
    assert.deepStrictEqual(Buffer.from(written.value), Buffer.from((await a.client.read('plant/drive/2')).value));
    const json = (await b.client.readJson(`${IMPORTED}plant/drive/1`)).value;
    assert.match(json, /"serial": ?18446744073709551615/);
    assert.equal(JSON.parse(json).name, 'filter ß');
    // JSON that does not fit the type fails as it fails at the site.
    const wrong = '{"name": 5, "no_such_field": 1}';
    assert.deepStrictEqual(await outcome(() => b.client.writeJson(`${IMPORTED}plant/drive/1`, wrong)),
      await outcome(() => a.client.writeJson('plant/drive/2', wrong)));
  });

  it('names the site\'s types by their imported addresses in metadata, single and bulk', async () => {
    const addresses = ['plant/drive/1', 'plant/private-drive'];
    const there = [];
    for (const address of addresses) {
      const local = decodeNodeMetadata((await a.client.readMetadata(address)).value);
      assert.ok(Object.keys(local.references).length >= 3, JSON.stringify(local));
      there.push(importedMetadata(local));
      const here = await b.client.readMetadata(`${IMPORTED}${address}`);
      assert.equal(here.type, 'flatbuffers');
      assert.deepStrictEqual(decodeNodeMetadata(here.value), there.at(-1), address);
    }
    const bulk = await b.client.bulkReadMetadata(addresses.map((address) => IMPORTED + address));
    assert.deepStrictEqual(bulk.map((entry) => [entry.result.text, decodeNodeMetadata(entry.value)]),
      there.map((metadata) => ['OV_OK', metadata]));
    // Metadata that is no NodeMetadata table crosses as it is.
    assert.deepStrictEqual(await outcome(() => b.client.readMetadata(`${IMPORTED}plant/odd-metadata`)),
      await outcome(() => a.client.readMetadata('plant/odd-metadata')));
    // And the imported type address serves the site's schema itself.
    const type = await a.client.read('plant/types/drive');
    const importedType = await b.client.read(`${IMPORTED}plant/types/drive`);
    assert.equal(importedType.type, type.type);
    assert.deepStrictEqual(Buffer.from(importedType.value), Buffer.from(type.value));
    // This site's own type of that name still serves this site's own nodes.
    const own = JSON.parse((await b.client.readJson('local/table')).value);
    assert.equal(own.display_name, 'local');
  });

  it('refuses the JSON of a node whose type the site does not export, whatever this site has there', async () => {
    const node = `${IMPORTED}plant/private-drive`;
    const cases = [
      ['readJson', () => b.client.readJson(node)],
      ['writeJson', () => b.client.writeJson(node, '{"name": "x"}')],
    ];
    for (const [what, call] of cases) {
      const got = await outcome(call);
      assert.equal(got.code, 'OV_PERMISSION_DENIED', `${what}: ${JSON.stringify(got)}`);
      assert.match(got.error, /can't read type/, what);
    }
    // The node itself is exported and unchanged, and the site reads it as JSON.
    assert.equal(JSON.parse((await a.client.readJson('plant/private-drive')).value).name, 'conveyor');
    assert.deepStrictEqual(Buffer.from((await b.client.read(node)).value),
      Buffer.from((await a.client.read('plant/private-drive')).value));
  });

  it('lets the command line show an imported table as JSON as the site\'s own', async () => {
    const cli = (ipcPath, args) => new Promise((resolve) => {
      execFile(process.execPath, [orvaneCli, '--ipc', ipcPath, ...args], { timeout: 30000 },
        (error, stdout, stderr) => resolve({ code: error?.code ?? 0, stdout, stderr }));
    });
    const there = await cli(siteA.ipcPath, ['json', 'plant/drive/2']);
    assert.equal(there.code, 0, there.stderr);
    assert.equal(JSON.parse(there.stdout).name, 'filter ß');
    assert.deepStrictEqual(await cli(siteB.ipcPath, ['json', `${IMPORTED}plant/drive/2`]), there);
  });
});
