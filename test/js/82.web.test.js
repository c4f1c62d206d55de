'use strict';
// orvane web in a real browser: headless Chromium opens the page that an
// `orvane web` process serves for a broker, whose nodes come from a
// provider in a process of its own. The page is driven as a user drives it
// (clicks, forms) and checked by what it shows. Writes a screenshot of the
// page with live values to the build folder.

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');

const { startBroker, connect, rootDir } = require('./fixtures/broker');
const { startWebProvider, startWeb, launchBrowser } = require('./fixtures/web');
const {
  WAIT_MS, row, openPage, textOf, waitForText, expand, childNames, select, writeFromPage,
} = require('./fixtures/web-page');
const { bounded } = require('./fixtures/provider-client');
const { startTcpBroker, startPeer, addUser, brokerProgram } = require('./fixtures/tcp-broker');
const { parseListen } = require('../../lib/explorer/listen-address');

const buildDir = process.env.ORVANE_BUILD_DIR || path.join(rootDir, 'build');
const screenshotPath = path.join(buildDir, 'web-explorer.png');
// A broker restart waits for the reconnect back-off of the client and the provider.
const RESTART_WAIT_MS = 20000;

// ---- the scenarios ----------------------------------------------------------

describe('orvane web', () => {
  let broker;
  let provider;
  let web;
  let chromium;
  let other; // another client of the broker
  let page;
  let problems;

  before(async () => {
    broker = await startBroker();
    provider = await startWebProvider(broker.ipcPath);
    web = await startWeb(broker.ipcPath, ['--writable']);
    chromium = await launchBrowser();
    other = await connect(broker.ipcPath);
    ({ page, problems } = await openPage(chromium.browser, web.url));
  });
  after(async () => {
    await chromium?.close();
    await web?.stop();
    await other?.system.stop();
    await provider?.stop();
    await broker?.stop();
  });

  test('says where it serves, and the page shows the tree with live values', async () => {
    assert.match(web.line, /^orvane web: serving http:\/\/127\.0\.0\.1:\d+\/ \(loopback only, writable\)/);
    await page.waitForSelector(row('plant'));
    await expand(page, 'plant');
    assert.deepEqual(await childNames(page, 'plant'), ['line', 'locked', 'mode', 'setpoint', 'temperature']);
    await waitForText(page, `${row('plant/setpoint')} .value`, '21.5');
    assert.equal(await textOf(page, `${row('plant/setpoint')} .type`), 'double');
    assert.notEqual(await textOf(page, `${row('plant/setpoint')} .time`), '');
    await expand(page, 'plant/line');
    await waitForText(page, `${row('plant/line/speed')} .value`, '1200');
    // The temperature moves on each sample: the page shows it moving.
    const first = await textOf(page, `${row('plant/temperature')} .value`);
    await page.waitForFunction((s, f) => {
      const now = document.querySelector(s).textContent;
      return now !== '' && now !== f;
    }, {}, `${row('plant/temperature')} .value`, first);
    // Metadata of a selected node.
    await page.click(`${row('plant/mode')} .name`);
    await waitForText(page, '#node-address', 'plant/mode');
    const metadata = await page.$$eval('#metadata dt, #metadata dd', (cells) => cells.map((c) => c.textContent));
    assert.equal(metadata[metadata.indexOf('displayName') + 1], 'mode');
  });

  test('a value another client writes appears on the page', async () => {
    await other.client.write('plant/setpoint', 33.25, 'double');
    await waitForText(page, `${row('plant/setpoint')} .value`, '33.25');
    await other.client.write('plant/mode', 'manual', 'string');
    await waitForText(page, `${row('plant/mode')} .value`, 'manual');
    await waitForText(page, '#node-value', 'manual'); // plant/mode is the selected node
  });

  test('a write from the page reaches the provider and the page shows the new value', async () => {
    await select(page, 'plant/setpoint');
    const from = provider.lines.length;
    assert.deepEqual(await writeFromPage(page, 'double', '42.5'), { shown: 'OV_OK', code: 'OV_OK', ok: true });
    await provider.waitForLine(/^write plant\/setpoint 42\.5 double accepted$/, { from });
    await waitForText(page, `${row('plant/setpoint')} .value`, '42.5');
    assert.equal((await other.client.read('plant/setpoint')).value, 42.5);
  });

  test('refused writes and unknown nodes show why, and change nothing', async () => {
    const cases = [
      // [address, type, text, what the page shows, code]
      ['plant/locked', 'double', '1', /OV_PERMISSION_DENIED/, 'OV_PERMISSION_DENIED'],
      ['plant/setpoint', 'string', 'hot', /OV_TYPE_MISMATCH/, 'OV_TYPE_MISMATCH'],
      ['plant/setpoint', 'int8', '300', /OV_LIMIT_MAX/, 'OV_LIMIT_MAX'],
      ['plant/setpoint', 'double', 'abc', /'abc' is not a number/, ''],
      ['plant/setpoint', 'arint32', '[1, 2, 99999999999]', /out of range for int32/, ''],
    ];
    const from = provider.lines.length;
    for (const [address, type, text, shown, code] of cases) {
      await select(page, address);
      const result = await writeFromPage(page, type, text);
      assert.equal(result.ok, false, `${address} ${type} ${text}`);
      assert.match(result.shown, shown);
      assert.equal(result.code, code);
    }
    // Those the provider refused reached it; those refused before, never.
    assert.deepEqual(provider.lines.slice(from), [
      'write plant/locked 1 double refused',
      'write plant/setpoint "hot" string refused',
    ]);
    assert.equal((await other.client.read('plant/setpoint')).value, 42.5);
    assert.equal((await other.client.read('plant/locked')).value, 7.5);

    await page.$eval('#goto', (input) => {
      input.value = 'no/such/node';
    });
    await page.click('#goto-form button');
    await page.waitForSelector('#message:not([hidden])');
    assert.match(await textOf(page, '#message'), /'no\/such\/node': OV_INVALID_ADDRESS \(no node at this address\)/);
    assert.equal(await textOf(page, '#node-address'), 'plant/setpoint');
  });

  test('a numeric node shows the trend of its last minute (the screenshot)', async () => {
    await select(page, 'plant/temperature');
    await page.waitForFunction(() => (state.history.get('plant/temperature') ?? []).length >= 20);
    await page.waitForSelector('#trend-box:not([hidden])');
    // Something was drawn: the canvas holds more than one colour.
    const colours = await page.$eval('#trend', (canvas) => {
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const seen = new Set();
      for (let i = 0; i < pixels.length; i += 4) seen.add(pixels.slice(i, i + 4).join());
      return seen.size;
    });
    assert.ok(colours > 2, `the trend canvas is blank (${colours} colours)`);
    await page.setViewport({ width: 1100, height: 640 });
    fs.mkdirSync(path.dirname(screenshotPath), { recursive: true });
    await page.screenshot({ path: screenshotPath });
    assert.deepEqual([...fs.readFileSync(screenshotPath).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });

  test('a read-only server refuses a write from its page, and no other site may connect', async () => {
    const readOnly = await startWeb(broker.ipcPath);
    try {
      assert.match(readOnly.line, /\(loopback only, read-only/);
      const { page: second } = await openPage(chromium.browser, readOnly.url);
      await second.waitForSelector(row('plant'));
      await select(second, 'plant/setpoint');
      assert.equal(await second.$eval('#write-button', (b) => b.disabled), true);
      assert.equal(await second.$eval('#read-only-note', (n) => n.hidden), false);
      // What a page could send past its disabled form: the server itself refuses.
      const from = provider.lines.length;
      const answer = await second.evaluate(() => new Promise((resolve, reject) => {
        const socket = new WebSocket(`ws://${location.host}/ws`);
        socket.onerror = () => reject(new Error('no WebSocket'));
        socket.onmessage = (event) => {
          const message = JSON.parse(event.data);
          if (message.event === 'hello') {
            socket.send(JSON.stringify({ id: 1, op: 'write', address: 'plant/setpoint', type: 'double', text: '1' }));
          } else if (message.id === 1) {
            socket.close();
            resolve(message);
          }
        };
      }));
      assert.equal(answer.ok, false);
      assert.match(answer.message, /read-only/);
      assert.equal((await other.client.read('plant/setpoint')).value, 42.5);
      assert.equal(provider.lines.length, from);
      await second.close();

      // Another site's page, and a name that is not loopback, are turned away.
      const wsUrl = `${web.url.replace('http', 'ws')}ws`;
      const refusals = [
        [{ origin: 'http://elsewhere.example' }, 403],
        [{ origin: web.url.slice(0, -1), headers: { host: 'elsewhere.example' } }, 421],
        [{}, 403], // no Origin at all
      ];
      for (const [options, status] of refusals) {
        const got = await new Promise((resolve) => {
          const socket = new WebSocket(wsUrl, options);
          socket.on('unexpected-response', (request, response) => resolve(response.statusCode));
          socket.on('open', () => {
            socket.close();
            resolve('open');
          });
          socket.on('error', () => {});
        });
        assert.equal(got, status, JSON.stringify(options));
      }
      const pageStatus = await new Promise((resolve, reject) => {
        http.get(web.url, { headers: { host: 'rebound.example:80' } }, (response) => {
          response.resume();
          resolve(response.statusCode);
        }).on('error', reject);
      });
      assert.equal(pageStatus, 421);
    } finally {
      await readOnly.stop();
    }
  });

  test('on every listen address, only the names the server is reachable by get an answer', async () => {
    // What a browser sends once a rebound name points at the server: that name, as Host and Origin.
    // Beyond loopback the server speaks HTTPS (its certificate is not what is checked here).
    const ask = (scheme, port, host) => Promise.all([
      new Promise((resolve, reject) => {
        (scheme === 'https' ? https : http).get({ host: '127.0.0.1', port, path: '/', headers: { host }, rejectUnauthorized: false },
          (response) => {
            response.resume();
            resolve(response.statusCode);
          }).on('error', reject);
      }),
      new Promise((resolve) => {
        const socket = new WebSocket(`${scheme === 'https' ? 'wss' : 'ws'}://127.0.0.1:${port}/ws`,
          { headers: { host }, origin: `${scheme}://${host}`, rejectUnauthorized: false });
        socket.on('unexpected-response', (request, response) => resolve(response.statusCode));
        socket.on('open', () => {
          socket.close();
          resolve('open');
        });
        socket.on('error', () => {});
      }),
    ]);
    const localAddress = Object.values(os.networkInterfaces()).flat()
      .find((entry) => entry.family === 'IPv4' && !entry.internal)?.address;
    // Without a session, a login server sends the page to its login and refuses the WebSocket.
    const open = [200, 'open'];
    const needsLogin = [303, 401];
    const cases = [
      // [--listen, loopback only, names answered, names refused, the answer to an allowed name]
      ['127.1', true, ['127.0.0.1', 'localhost', '[::1]', 'app.localhost'], ['rebound.example', os.hostname()], open],
      ['[::ffff:127.0.0.1]', true, ['127.0.0.1', '[::ffff:7f00:1]', 'localhost'], ['rebound.example', '127.0.0.1.rebound.example'], open],
      ['0.0.0.0', false, ['127.0.0.1', 'localhost', os.hostname(), ...(localAddress ? [localAddress] : [])], ['rebound.example'], needsLogin],
    ];
    for (const [listen, loopbackOnly, answered, refused, answer] of cases) {
      const served = await startWeb(broker.ipcPath, ['--listen', `${listen}:0`]);
      try {
        assert.match(served.line, loopbackOnly ? /serving http:.*\(loopback only,/ : /serving https:.*\(reachable from other machines, login/, listen);
        const { port, protocol } = new URL(served.url);
        const scheme = protocol.slice(0, -1);
        for (const name of answered) assert.deepEqual(await ask(scheme, port, `${name}:${port}`), answer, `${listen}: ${name}`);
        for (const name of refused) assert.deepEqual(await ask(scheme, port, `${name}:${port}`), [421, 421], `${listen}: ${name}`);
      } finally {
        await served.stop();
      }
    }
  });

  test('malformed requests get an answer that says so, and the server goes on', async () => {
    const socket = new WebSocket(`${web.url.replace('http', 'ws')}ws`, { origin: web.url.slice(0, -1) });
    const answers = [];
    let wake = () => {};
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.event === undefined) {
        answers.push(message);
        wake();
      }
    });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    const ask = async (text) => {
      const count = answers.length;
      socket.send(text);
      await new Promise((resolve) => {
        wake = () => answers.length > count && resolve();
      });
      return answers[count];
    };
    const cases = [
      ['not json', /not JSON/],
      ['null', /not a JSON object/],
      ['{"id":1,"op":"constructor"}', /unknown request 'constructor'/],
      ['{"id":2,"op":"__proto__"}', /unknown request '__proto__'/],
      ['{"id":3,"op":"read","address":5}', /needs an address/],
      ['{"id":4,"op":"write","address":"plant/setpoint","type":"double"}', /needs a type and a value/],
      ['{"id":5,"op":"write","address":"plant/setpoint","type":"real","text":"1"}', /unknown type name 'real'/],
      ['{"id":6,"op":"watch","addresses":"plant/setpoint"}', /list of addresses/],
      ['{"id":7,"op":"browse","address":"no/such"}', /OV_INVALID_ADDRESS/],
    ];
    try {
      for (const [text, message] of cases) {
        const answer = await bounded(ask(text), text);
        assert.equal(answer.ok, false, text);
        assert.match(answer.message, message, text);
      }
      // A message above the limit ends only its own connection.
      const big = new WebSocket(`${web.url.replace('http', 'ws')}ws`, { origin: web.url.slice(0, -1) });
      big.on('error', () => {});
      await new Promise((resolve) => big.once('open', resolve));
      const closed = new Promise((resolve) => big.once('close', resolve));
      big.send('x'.repeat(2 * 1024 * 1024));
      assert.equal(await bounded(closed, 'close'), 1009);
      // A request target that is no URL path.
      const status = await bounded(new Promise((resolve, reject) => {
        const raw = net.connect(new URL(web.url).port, '127.0.0.1', () => raw.write('GET http://[ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'));
        raw.on('data', (chunk) => {
          resolve(/^HTTP\/1\.1 (\d+)/.exec(String(chunk))?.[1]);
          raw.destroy();
        });
        raw.on('error', reject);
        raw.on('close', () => resolve('closed without an answer'));
      }), 'an answer to a bad request target');
      assert.match(status, /^4\d\d$/);
      const alive = await bounded(ask('{"id":8,"op":"read","address":"plant/locked"}'), 'read');
      assert.deepEqual(alive, { id: 8, ok: true, value: { type: 'double', text: '7.5', number: 7.5 } });
    } finally {
      socket.close();
    }
    assert.equal((await other.client.read('plant/setpoint')).value, 42.5);
  });

  test('a port already taken is refused with a message, and the command ends', () => {
    const { spawnSync } = require('node:child_process');
    const run = spawnSync(process.execPath, [path.join(rootDir, 'bin', 'orvane.js'), '--ipc', broker.ipcPath, 'web',
      '--listen', `127.0.0.1:${new URL(web.url).port}`], { encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 1, run.stderr);
    assert.match(run.stderr, /^orvane: cannot listen on 127\.0\.0\.1:\d+: .*EADDRINUSE/);
  });

  test('a node whose provider hangs holds up only its own request: the other values keep coming', async () => {
    const holder = await startPeer('holding-provider.js', [broker.ipcPath, 'slow/**'], /ready/);
    try {
      // Through the page's own socket, as its read of a node would go.
      await page.evaluate(() => {
        window.heldAnswer = null;
        request('read', { address: 'slow/x' }).then((answer) => {
          window.heldAnswer = answer;
        });
      });
      await holder.waitFor(/held slow\/x/);
      const shown = new Set();
      for (const until = Date.now() + WAIT_MS; shown.size < 4 && Date.now() < until;) {
        shown.add(await textOf(page, `${row('plant/temperature')} .value`));
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const meanwhile = await page.evaluate(() => request('read', { address: 'plant/locked' }));
      assert.equal(await page.evaluate(() => window.heldAnswer), null, 'the held read is still pending');
      assert.ok(shown.size >= 4, `the temperature stood still while a read was held: ${[...shown]}`);
      assert.deepEqual(meanwhile.value, { type: 'double', text: '7.5', number: 7.5 });
    } finally {
      await holder.stop();
    }
    // Once its provider is gone, the held read is answered, and says why.
    await page.waitForFunction(() => window.heldAnswer !== null);
    const held = await page.evaluate(() => window.heldAnswer);
    assert.equal(held.ok, false);
    assert.match(held.message, /^read 'slow\/x': OV_/);
  });

  test('a broker restart turns the status red, then green with values flowing again', async () => {
    await broker.stop({ keepDirectory: true });
    await page.waitForSelector('#status[data-state="broker-down"]');
    assert.match(await textOf(page, '#status'), /broker is gone/);
    broker = await startBroker({ ipcPath: broker.ipcPath });
    await page.waitForSelector('#status[data-state="ok"]', { timeout: RESTART_WAIT_MS });
    // The provider is back: its temperature moves on the page again ...
    const before = await textOf(page, `${row('plant/temperature')} .value`);
    await page.waitForFunction((s, b) => document.querySelector(s).textContent !== b,
      { timeout: RESTART_WAIT_MS }, `${row('plant/temperature')} .value`, before);
    // ... and a change by another client, once it is back too, shows.
    const deadline = Date.now() + RESTART_WAIT_MS;
    for (;;) {
      try {
        await other.client.write('plant/setpoint', 18.75, 'double');
        break;
      } catch (error) {
        if (Date.now() > deadline) throw error;
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
    await waitForText(page, `${row('plant/setpoint')} .value`, '18.75', RESTART_WAIT_MS);
    assert.deepEqual(problems.filter((p) => !/WebSocket|ERR_CONNECTION/.test(p)), []);
  });
});

test('orvane web starts before its broker, and its page connects once the broker is there and lists a provider that comes after', async (t) => {
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-early-'));
  fs.chmodSync(ipcPath, 0o700);
  const running = [];
  t.after(async () => {
    for (const thing of running.reverse()) await (thing.close ? thing.close() : thing.stop());
    fs.rmSync(ipcPath, { recursive: true, force: true });
  });
  const web = await startWeb(ipcPath);
  running.push(web);
  // Written just before the line on stdout, through another pipe.
  for (const until = Date.now() + WAIT_MS; web.stderr() === '' && Date.now() < until;) await new Promise((r) => setTimeout(r, 20));
  assert.match(web.stderr(), new RegExp(`^orvane web: no broker at ${ipcPath} yet; the page connects when one starts\n$`));
  const chromium = await launchBrowser();
  running.push(chromium);
  const page = await chromium.browser.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.goto(web.url);
  await page.waitForSelector('#status[data-state="broker-down"]');
  const broker = await startBroker({ ipcPath });
  running.push({ stop: () => broker.stop({ keepDirectory: true }) });
  await page.waitForSelector('#status[data-state="ok"]', { timeout: RESTART_WAIT_MS });
  // The provider comes after the page has found the broker and its empty tree.
  running.push(await startWebProvider(ipcPath));
  await page.waitForSelector(row('plant'), { timeout: RESTART_WAIT_MS });
  await expand(page, 'plant');
  await waitForText(page, `${row('plant/setpoint')} .value`, '21.5', RESTART_WAIT_MS);
});

test('--listen takes HOST:PORT, [IPv6]:PORT or a port, and refuses the rest before connecting', () => {
  const accepted = [
    ['127.0.0.1:8080', { host: '127.0.0.1', port: 8080 }],
    ['0.0.0.0:0', { host: '0.0.0.0', port: 0 }],
    ['[::1]:9000', { host: '::1', port: 9000 }],
    ['localhost:80', { host: 'localhost', port: 80 }],
    ['8081', { host: '127.0.0.1', port: 8081 }],
  ];
  for (const [text, expected] of accepted) assert.deepEqual(parseListen(text), expected, text);
  for (const text of ['', 'host', ':80', '127.0.0.1:', '127.0.0.1:65536', '127.0.0.1:-1', '::1:80', 'a:b:c']) {
    assert.throws(() => parseListen(text), { message: /--listen needs/ }, text);
  }
  const { spawnSync } = require('node:child_process');
  // No broker at this IPC directory: a bad --listen is named before that is found.
  const run = spawnSync(process.execPath, [path.join(rootDir, 'bin', 'orvane.js'), '--ipc', '/nonexistent', 'web',
    '--listen', 'nowhere'], { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 2);
  assert.match(run.stderr, /--listen needs HOST:PORT/);
});

// ---- with a login -------------------------------------------------------------

// One HTTPS request to a server whose certificate the test has read itself; resolves with {status, headers, body}.
function httpsRequest(url, { method = 'GET', headers = {}, body, ca } = {}) {
  return bounded(new Promise((resolve, reject) => {
    const request = https.request(url, { method, headers, ca, checkServerIdentity: () => undefined }, (response) => {
      let text = '';
      response.on('data', (chunk) => {
        text += chunk;
      });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: text }));
    });
    request.on('error', reject);
    request.end(body);
  }), `${method} ${url}`);
}

// The status a WebSocket upgrade gets with `cookie` (101 for an open socket).
function upgradeStatus(url, { cookie, ca } = {}) {
  return bounded(new Promise((resolve) => {
    const socket = new WebSocket(`${url.replace('https', 'wss')}ws`,
      { origin: url.slice(0, -1), headers: cookie ? { cookie } : {}, ca, checkServerIdentity: () => undefined });
    socket.on('unexpected-response', (request, response) => resolve(response.statusCode));
    socket.on('open', () => {
      socket.close();
      resolve(101);
    });
    socket.on('error', () => {});
  }), 'a WebSocket upgrade');
}

// Opens the page's WebSocket with `cookie`, sends each request once the one before is answered; resolves with the answers.
function askOverSocket(url, { cookie, ca }, requests) {
  return bounded(new Promise((resolve, reject) => {
    const socket = new WebSocket(`${url.replace('https', 'wss')}ws`,
      { origin: url.slice(0, -1), headers: { cookie }, ca, checkServerIdentity: () => undefined });
    const answers = [];
    const next = () => {
      if (answers.length === requests.length) {
        socket.close();
        resolve(answers);
      } else {
        socket.send(JSON.stringify({ id: answers.length + 1, ...requests[answers.length] }));
      }
    };
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.event === 'hello') next();
      else if (message.id === answers.length + 1) {
        answers.push(message);
        next();
      }
    });
    socket.on('error', reject);
  }), 'answers over the WebSocket');
}

async function logInFromPage(page, user, password) {
  await page.waitForSelector('#login-form');
  await page.type('#login-user', user);
  await page.type('#login-password', password);
  await Promise.all([page.waitForNavigation(), page.click('#login-button')]);
}

// Logs in from the page of `url`; resolves once the page shows the broker connected and its tree.
async function openLoggedIn(page, url, user, password) {
  await page.goto(url);
  await logInFromPage(page, user, password);
  await page.waitForSelector('#status[data-state="ok"]');
  await page.waitForSelector(row('plant'));
}

describe('orvane web with a login', () => {
  const users = { alice: 'wonder land:1', carol: 'c@r%l' };
  let broker;
  let provider;
  let web;
  let webDir;
  let certificate;
  let chromium;
  const idleSeconds = 5;

  before(async () => {
    // carol may look, not touch.
    broker = await startTcpBroker({
      users, rules: [['alice', 'allow', 'all', '**'], ['carol', 'allow', 'read,browse,subscribe', '**']],
    });
    provider = await startWebProvider(broker.dir);
    webDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-login-'));
    fs.chmodSync(webDir, 0o700);
    web = await startWeb(webDir, ['--remote', `tcp://${broker.address}?fingerprint=${broker.fingerprint}`, '--login', '--writable',
      '--idle-timeout', String(idleSeconds)]);
    certificate = fs.readFileSync(path.join(webDir, 'web.crt'));
    chromium = await launchBrowser({ trusted: [certificate] });
  });
  after(async () => {
    await chromium?.close();
    await web?.stop();
    await provider?.stop();
    await broker?.stop();
    if (webDir) fs.rmSync(webDir, { recursive: true, force: true });
  });

  const login = (user, password) => httpsRequest(`${web.url}login`, {
    method: 'POST',
    ca: certificate,
    headers: { origin: web.url.slice(0, -1), 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ user, password }).toString(),
  });
  const cookieOf = (answer) => answer.headers['set-cookie']?.[0].split(';')[0];

  test('serves HTTPS with a certificate of its own, and without a session only the login page', async () => {
    assert.match(web.lines[0], /^orvane web: certificate \S+web\.crt \(made now\), fingerprint [0-9A-F:]{95}$/);
    assert.match(web.line, /^orvane web: serving https:\/\/127\.0\.0\.1:\d+\/ \(loopback only, login with broker users, writable\)/);
    assert.equal(fs.statSync(path.join(webDir, 'web.key')).mode & 0o777, 0o600);
    assert.equal(web.lines[0].split(' ').pop(), new (require('node:crypto').X509Certificate)(certificate).fingerprint256);
    const post = { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: 'user=alice&password=x' };
    const cases = [
      // [path, request, status, Location]
      ['', {}, 303, '/login'],
      ['app.js', {}, 303, '/login'],
      ['login', {}, 200, undefined],
      ['style.css', {}, 200, undefined],
      ['login', { ...post, headers: { ...post.headers, origin: 'https://elsewhere.example' } }, 403, undefined],
      ['login', post, 403, undefined], // no Origin
      ['logout', { method: 'POST' }, 403, undefined],
      ['', { headers: { cookie: 'orvane_session=forged' } }, 303, '/login'],
    ];
    for (const [where, options, status, location] of cases) {
      const answer = await httpsRequest(`${web.url}${where}`, { ca: certificate, ...options });
      assert.equal(answer.status, status, `${options.method ?? 'GET'} /${where}`);
      assert.equal(answer.headers.location, location, `${options.method ?? 'GET'} /${where}`);
      assert.equal(answer.headers['set-cookie'], undefined);
    }
    for (const cookie of [undefined, 'orvane_session=forged']) assert.equal(await upgradeStatus(web.url, { cookie, ca: certificate }), 401);
    // Plain HTTP gets no page.
    const plain = await new Promise((resolve) => {
      http.get(web.url.replace('https', 'http'), (response) => resolve(response.statusCode)).on('error', (error) => resolve(error.code));
    });
    assert.notEqual(plain, 200);
  });

  test('a refused login says so on the login page and gives no session', async () => {
    const page = await chromium.browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    try {
      const cases = [['alice', 'wrong'], ['nobody', users.alice], ['carol', users.alice]];
      for (const [user, password] of cases) {
        await page.goto(web.url);
        assert.equal(new URL(page.url()).pathname, '/login', user);
        await logInFromPage(page, user, password);
        assert.equal(new URL(page.url()).pathname, '/login', user);
        assert.equal(await textOf(page, '#login-message'), 'login refused: wrong user name or password', user);
        assert.deepEqual(await page.cookies(), [], user);
      }
      // Nothing of the password is shown or logged.
      assert.ok(!web.stderr().includes('wrong') && !web.lines.some((line) => line.includes(users.alice)));
    } finally {
      await page.close();
    }
  });

  test('a login gives a session cookie scripts cannot read, and the page works as that user', async () => {
    const page = await chromium.browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    try {
      await openLoggedIn(page, web.url, 'alice', users.alice);
      assert.equal(await textOf(page, '#user'), 'alice');
      const [cookie, ...others] = await page.cookies();
      assert.deepEqual(others, []);
      assert.deepEqual({ name: cookie.name, httpOnly: cookie.httpOnly, secure: cookie.secure, sameSite: cookie.sameSite, session: cookie.session },
        { name: 'orvane_session', httpOnly: true, secure: true, sameSite: 'Strict', session: true });
      assert.match(cookie.value, /^[A-Za-z0-9_-]{43}$/); // 32 random bytes
      assert.equal(await page.evaluate(() => document.cookie), '');
      // Another login of the same user is another session.
      assert.notEqual(cookieOf(await login('alice', users.alice)), `orvane_session=${cookie.value}`);

      await expand(page, 'plant');
      await waitForText(page, `${row('plant/setpoint')} .value`, '21.5');
      await select(page, 'plant/setpoint');
      const from = provider.lines.length;
      assert.deepEqual(await writeFromPage(page, 'double', '24.5'), { shown: 'OV_OK', code: 'OV_OK', ok: true });
      await provider.waitForLine(/^write plant\/setpoint 24\.5 double accepted$/, { from });
    } finally {
      await page.close();
    }
  });

  test('refused logins, slowed down by the broker, do not hold up a logged-in page', async () => {
    const page = await chromium.browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    try {
      await openLoggedIn(page, web.url, 'alice', users.alice);
      await expand(page, 'plant');
      const temperature = `${row('plant/temperature')} .value`;
      await page.waitForFunction((s) => document.querySelector(s).textContent !== '', {}, temperature);
      let pending = true;
      const failed = Promise.all(['x1', 'x2', 'x3', 'x4', 'x5'].map((password) => login('alice', password))).finally(() => {
        pending = false;
      });
      const shown = new Set();
      while (pending) {
        shown.add(await textOf(page, temperature));
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.deepEqual((await failed).map((answer) => answer.status), [401, 401, 401, 401, 401]);
      assert.ok(shown.size >= 4, `the page stood still while logins were checked: ${[...shown]}`);
    } finally {
      await page.close();
    }
  });

  test('the write form shows only where the user may write and the node takes writes', async () => {
    const cases = [
      // [user, address, the form hidden]
      ['alice', 'plant/setpoint', false],
      ['alice', 'plant/mode', false],
      ['alice', 'plant/line/speed', true], // its metadata takes no writes
      ['alice', 'plant', true], // a folder
      ['carol', 'plant/setpoint', true], // carol may not write
      ['carol', 'plant/mode', true],
    ];
    for (const user of ['alice', 'carol']) {
      const page = await chromium.browser.newPage();
      page.setDefaultTimeout(WAIT_MS);
      try {
        await openLoggedIn(page, web.url, user, users[user]);
        await expand(page, 'plant');
        await waitForText(page, `${row('plant/mode')} .value`, 'auto');
        for (const [, address, hidden] of cases.filter(([who]) => who === user)) {
          await select(page, address);
          assert.equal(await page.$eval('#write-form', (form) => form.hidden), hidden, `${user} ${address}`);
        }
        if (user === 'carol') {
          // Past the page's form: the broker refuses it, as carol.
          const from = provider.lines.length;
          const answer = await page.evaluate(() => request('write', { address: 'plant/mode', type: 'string', text: 'manual' }));
          assert.equal(answer.code, 'OV_PERMISSION_DENIED');
          assert.equal(provider.lines.length, from);
        }
      } finally {
        await page.close();
      }
    }
  });

  test('a server on the broker\'s own directory logs its users in locally, and their rules apply', async () => {
    const local = await startWeb(broker.dir, ['--remote', 'ipc://', '--login', '--writable']);
    try {
      const ca = fs.readFileSync(path.join(broker.dir, 'web.crt'));
      const post = (user, password) => httpsRequest(`${local.url}login`, {
        method: 'POST',
        ca,
        headers: { origin: local.url.slice(0, -1), 'content-type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ user, password }).toString(),
      });
      assert.equal((await post('carol', 'wrong')).status, 401);
      const answer = await post('carol', users.carol);
      assert.equal(answer.status, 303);
      const from = provider.lines.length;
      const [read, meta, write] = await askOverSocket(local.url, { cookie: cookieOf(answer), ca }, [
        { op: 'read', address: 'plant/line/speed' },
        { op: 'meta', address: 'plant/mode' },
        { op: 'write', address: 'plant/mode', type: 'string', text: 'manual' },
      ]);
      assert.deepEqual(read.value, { type: 'int32', text: '1200', number: 1200 });
      assert.equal(meta.canWrite, false);
      assert.equal(write.code, 'OV_PERMISSION_DENIED');
      assert.equal(provider.lines.length, from);
    } finally {
      await local.stop();
    }
  });

  test('logging out ends the session: the page shows the login, and the old cookie opens nothing', async () => {
    const page = await chromium.browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    try {
      await openLoggedIn(page, web.url, 'alice', users.alice);
      const [{ value }] = await page.cookies();
      const cookie = `orvane_session=${value}`;
      assert.equal(await upgradeStatus(web.url, { cookie, ca: certificate }), 101);
      await Promise.all([page.waitForNavigation(), page.click('#logout-button')]);
      assert.equal(new URL(page.url()).pathname, '/login');
      assert.deepEqual(await page.cookies(), []);
      assert.equal(await upgradeStatus(web.url, { cookie, ca: certificate }), 401);
      assert.equal((await httpsRequest(web.url, { ca: certificate, headers: { cookie } })).status, 303);
    } finally {
      await page.close();
    }
  });

  test('a session ends after its idle time, and its open page goes back to the login', async () => {
    const page = await chromium.browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    try {
      const answer = await login('carol', users.carol);
      assert.equal(answer.status, 303);
      const cookie = cookieOf(answer);
      assert.equal(await upgradeStatus(web.url, { cookie, ca: certificate }), 101);
      await openLoggedIn(page, web.url, 'carol', users.carol);
      // Left alone, the page is sent to the login once the session has ended.
      await page.waitForFunction(() => location.pathname === '/login', { timeout: idleSeconds * 1000 + WAIT_MS });
      assert.equal(await upgradeStatus(web.url, { cookie, ca: certificate }), 401);
    } finally {
      await page.close();
    }
  });
});

test('a web session ends when the broker no longer takes its login', async (t) => {
  const running = [];
  t.after(async () => {
    for (const thing of running.reverse()) await thing.stop();
  });
  const ipcPath = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-lost-'));
  fs.chmodSync(ipcPath, 0o700);
  const password = 'until-restart';
  addUser(path.join(ipcPath, 'users'), 'dave', password);
  let broker = await startBroker({ ipcPath });
  running.push({ stop: () => broker.stop() });
  running.push(await startWebProvider(ipcPath));
  const web = await startWeb(ipcPath, ['--remote', 'ipc://', '--login']);
  running.push(web);
  const ca = fs.readFileSync(path.join(ipcPath, 'web.crt'));
  const answer = await httpsRequest(`${web.url}login`, {
    method: 'POST',
    ca,
    headers: { origin: web.url.slice(0, -1), 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ user: 'dave', password }).toString(),
  });
  assert.equal(answer.status, 303);
  const cookie = answer.headers['set-cookie'][0].split(';')[0];
  assert.equal(await upgradeStatus(web.url, { cookie, ca }), 101);
  // The user goes while the broker is away: its client's next login is refused.
  await broker.stop({ keepDirectory: true });
  execFileSync(brokerProgram, ['user', 'remove', 'dave', '--ipc', ipcPath], { stdio: 'ignore' });
  broker = await startBroker({ ipcPath });
  const until = Date.now() + RESTART_WAIT_MS;
  let status;
  while ((status = await upgradeStatus(web.url, { cookie, ca })) === 101 && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  assert.equal(status, 401);
});
