'use strict';
// How long a value written by a client takes to show on the page of
// `orvane web` in headless Chromium, beside the same change reaching a
// subscription of this process with the same sampling and publishing
// intervals (100 ms each). Each write is seen by both; the writes come at
// random phases of the sampling, and the two subscriptions sample at phases
// of their own, so the distributions compare, not the single writes.
//
//   node bench/js/70.web-change.js [--writes N] [--results FILE] [--bin DIR]

const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
const { startProcess, makeIpcDir } = require('./lib/processes');
const { options, printFigure, recordResult } = require('./lib/report');
const { reportFloors } = require('./lib/floors');

const ADDRESS = 'bench/value';
const WAIT_MS = 10000;

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const percentile = (sorted, fraction) => sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];

async function main() {
  const { results, bin, root } = options();
  reportFloors(bin);
  const writes = Number(argument('--writes', '40'));
  const { OrvaneSystem } = require(root);
  const { subscriptionProperties } = require(path.join(root, 'schemas'));
  const { launchBrowser } = require(path.join(root, 'test', 'js', 'fixtures', 'web'));

  const ipc = makeIpcDir('web');
  const broker = await startProcess(path.join(bin, 'orvane-broker'), ['--ipc', ipc.dir, '--memory', 'bench/**'],
    /^orvane-broker listening/);
  const system = new OrvaneSystem(ipc.dir);
  await system.start(false);
  const client = await system.createClient('ipc://');
  await client.create(ADDRESS, 0, 'double');
  const web = await startProcess(process.execPath, [path.join(root, 'bin', 'orvane.js'), '--ipc', ipc.dir, 'web',
    '--listen', '127.0.0.1:0'], /serving http/);
  const url = /http:\/\/\S+\//.exec(web.lines.find((line) => /serving/.test(line)))[0];
  const chromium = await launchBrowser();
  try {
    const seenHere = new Map();
    const subscription = await client.createSubscription(
      subscriptionProperties({ id: 'bench-web', samplingIntervalMs: 100, publishIntervalMs: 100 }),
      (result, item) => {
        if (!seenHere.has(item.value)) seenHere.set(item.value, Date.now());
      });
    await subscription.subscribe(ADDRESS);

    const page = await chromium.browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.goto(url);
    await page.click('li[data-address="bench"] .toggle');
    const cell = `li[data-address="${ADDRESS}"] > .row .value`;
    await page.waitForFunction((s) => document.querySelector(s)?.textContent === '0', {}, cell);
    await page.$eval(cell, (element) => {
      window.benchSeen = {};
      new MutationObserver(() => {
        window.benchSeen[element.textContent] ??= Date.now();
      }).observe(element, { childList: true, characterData: true, subtree: true });
    });

    const here = [];
    const onPage = [];
    for (let i = 1; i <= writes; i++) {
      const value = i + 0.5;
      await sleep(Math.random() * 100);
      const started = Date.now();
      await client.write(ADDRESS, value, 'double');
      const shown = await page.waitForFunction((v) => window.benchSeen[v], { polling: 10 }, String(value));
      const shownAt = await shown.jsonValue();
      const deadline = Date.now() + WAIT_MS;
      while (!seenHere.has(value) && Date.now() < deadline) await sleep(5);
      if (!seenHere.has(value)) throw new Error(`the subscription never saw ${value}`);
      here.push(seenHere.get(value) - started);
      onPage.push(shownAt - started);
    }
    await subscription.unsubscribeAll();

    const report = (label, samples, key) => {
      const sorted = samples.slice().sort((a, b) => a - b);
      printFigure(`${label}, median`, percentile(sorted, 0.5), 'ms', '', 0);
      printFigure(`${label}, p95`, percentile(sorted, 0.95), 'ms', '', 0);
      printFigure(`${label}, max`, sorted[sorted.length - 1], 'ms', '', 0);
      recordResult(results, `${key}_median_ms`, percentile(sorted, 0.5));
    };
    process.stdout.write(`\nA write until it shows (${writes} writes, sampling and publishing every 100 ms)\n`);
    report('subscription in this process (baseline)', here, 'web_baseline');
    report('orvane web page in Chromium', onPage, 'web_page');
  } finally {
    await chromium.close();
    await web.stop();
    await system.stop();
    await broker.stop();
    ipc.remove();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
