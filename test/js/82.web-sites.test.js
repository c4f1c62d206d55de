'use strict';
// orvane web on a broker that imports another site: headless Chromium opens
// the page of site b's `orvane web`, whose tree holds site a's nodes under
// sites/a, served by a provider at site a and joined through a real
// nats-server by an orvane-bridge at each site. The page lists them, shows
// their values as they change at a, and writes them where a lets it.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');

const { startBroker, connect } = require('./fixtures/broker');
const { startWebProvider, startWeb, launchBrowser } = require('./fixtures/web');
const { row, openPage, textOf, waitForText, expand, childNames, select, writeFromPage } = require('./fixtures/web-page');
const { haveNats, startNats } = require('./fixtures/nats');
const { startBridge, haveBridge } = require('./fixtures/bridge');

const skip = (!haveNats && 'needs nats-server') || (!haveBridge && 'orvane-bridge was not built (no libnats)');
const SITE = 'sites/a';

describe('orvane web on imported nodes', { skip }, () => {
  let nats;
  let siteA;
  let siteB;
  let provider;
  const bridges = [];
  let web;
  let chromium;
  let a; // a client at site a
  let page;
  let problems;

  before(async () => {
    nats = await startNats();
    siteA = await startBroker({ memory: [] });
    siteB = await startBroker({ memory: [] });
    provider = await startWebProvider(siteA.ipcPath, ['--structured']);
    bridges.push(await startBridge({ ipcPath: siteA.ipcPath, site: 'a', nats: nats.url }));
    bridges.push(await startBridge({ ipcPath: siteB.ipcPath, site: 'b', nats: nats.url, imports: ['a'] }));
    web = await startWeb(siteB.ipcPath, ['--writable']);
    chromium = await launchBrowser();
    a = await connect(siteA.ipcPath);
    ({ page, problems } = await openPage(chromium.browser, web.url));
  });
  after(async () => {
    await chromium?.close();
    await web?.stop();
    for (const bridge of bridges) await bridge.stop();
    await a?.system.stop();
    await provider?.stop();
    await siteA?.stop();
    await siteB?.stop();
    await nats?.stop();
  });

  test('lists the other site\'s tree under sites/a, with its values, moving as they move there', async () => {
    await page.waitForSelector(row('sites'));
    await expand(page, 'sites');
    assert.deepEqual(await childNames(page, 'sites'), ['a']);
    await expand(page, SITE);
    assert.deepEqual(await childNames(page, SITE), ['plant']);
    await expand(page, `${SITE}/plant`);
    assert.deepEqual(await childNames(page, `${SITE}/plant`),
      ['config', 'curve', 'line', 'locked', 'mode', 'setpoint', 'temperature', 'types']);
    await waitForText(page, `${row(`${SITE}/plant/setpoint`)} .value`, '21.5');
    assert.equal(await textOf(page, `${row(`${SITE}/plant/setpoint`)} .type`), 'double');
    await waitForText(page, `${row(`${SITE}/plant/curve`)} .value`, '[1, 2, 3]');
    await waitForText(page, `${row(`${SITE}/plant/config`)} .type`, 'flatbuffers');
    // The temperature moves on each sample at site a: the page shows it moving.
    const temperature = `${row(`${SITE}/plant/temperature`)} .value`;
    await page.waitForFunction((s) => document.querySelector(s).textContent !== '', {}, temperature);
    const first = await textOf(page, temperature);
    await page.waitForFunction((s, f) => {
      const now = document.querySelector(s).textContent;
      return now !== '' && now !== f;
    }, {}, temperature, first);
  });

  test('shows the other site\'s metadata, its type named where this broker reaches it', async () => {
    const shown = async (address) => {
      await select(page, address);
      const cells = await page.$$eval('#metadata dt, #metadata dd', (all) => all.map((c) => c.textContent));
      return (field) => (cells.includes(field) ? cells[cells.indexOf(field) + 1] : undefined);
    };
    const speed = await shown(`${SITE}/plant/line/speed`);
    assert.equal(speed('displayName'), 'speed');
    // It says at site a that it takes no writes: no write form here either.
    assert.equal(await page.$eval('#write-form', (form) => form.hidden), true);
    const config = await shown(`${SITE}/plant/config`);
    const references = JSON.parse(config('references'));
    assert.deepEqual(references.map((r) => [r.role, r.target]),
      [['readType', `${SITE}/plant/types/drive`], ['writeType', `${SITE}/plant/types/drive`]]);
    assert.equal(await page.$eval('#write-form', (form) => form.hidden), false);
  });

  test('a value written at the other site appears on the page', async () => {
    await a.client.write('plant/setpoint', 33.25, 'double');
    await waitForText(page, `${row(`${SITE}/plant/setpoint`)} .value`, '33.25');
    await a.client.write('plant/mode', 'manual', 'string');
    await select(page, `${SITE}/plant/mode`);
    await waitForText(page, '#node-value', 'manual');
  });

  test('writes from the page reach the other site\'s provider where it takes them', async () => {
    const cases = [
      // [node at site a, type, text, shown code, what the provider at a says]
      ['plant/setpoint', 'double', '42.5', 'OV_OK', 'write plant/setpoint 42.5 double accepted'],
      ['plant/curve', 'arint32', '[4, -5]', 'OV_OK', 'write plant/curve [4,-5] arint32 accepted'],
      ['plant/locked', 'double', '1', 'OV_PERMISSION_DENIED', 'write plant/locked 1 double refused'],
      ['plant/setpoint', 'string', 'hot', 'OV_TYPE_MISMATCH', 'write plant/setpoint "hot" string refused'],
    ];
    const from = provider.lines.length;
    for (const [address, type, text, code] of cases) {
      await select(page, `${SITE}/${address}`);
      const result = await writeFromPage(page, type, text);
      assert.deepEqual([result.code, result.ok], [code, code === 'OV_OK'], `${address} ${type} ${text}: ${result.shown}`);
    }
    assert.deepEqual(provider.lines.slice(from), cases.map((c) => c[4]));
    await waitForText(page, `${row(`${SITE}/plant/setpoint`)} .value`, '42.5');
    await waitForText(page, `${row(`${SITE}/plant/curve`)} .value`, '[4, -5]');
    assert.equal((await a.client.read('plant/setpoint')).value, 42.5);
    assert.equal((await a.client.read('plant/locked')).value, 7.5);
    assert.deepEqual(problems, []);
  });
});
