'use strict';
// The explorer page: a tree expanded through browse, the values of every
// shown node kept live by the server's subscription for this page, the
// selected node's metadata, trend and write form, and the state of the
// connection. Everything from the broker is put in as text, never as HTML.

const $ = (id) => document.getElementById(id);
const TREND_KEEP_MS = 60000;
const RETRY_MAX_MS = 5000;
// The close code of a socket whose login has ended (logout, idle, or refused by the broker).
const SESSION_ENDED = 4001;

const state = {
  socket: null,
  nextId: 1,
  pending: new Map(),
  writable: false,
  user: null,
  brokerConnected: false,
  values: new Map(), // address → {text, type, time, number} or {code, time}
  history: new Map(), // address → [{t, v}], the last minute of numbers
  rows: new Map(), // address → the row's elements
  selected: null,
  watchTimer: null,
  retryMs: 500,
};

// ---- the connection ---------------------------------------------------------

function request(op, fields = {}) {
  const id = state.nextId++;
  return new Promise((resolve) => {
    state.pending.set(id, resolve);
    if (state.socket?.readyState === WebSocket.OPEN) {
      state.socket.send(JSON.stringify({ id, op, ...fields }));
    } else {
      state.pending.delete(id);
      resolve({ ok: false, message: 'not connected to the web server' });
    }
  });
}

function connect() {
  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`);
  state.socket = socket;
  socket.addEventListener('message', (event) => received(JSON.parse(event.data)));
  socket.addEventListener('close', async (event) => {
    for (const resolve of state.pending.values()) resolve({ ok: false, message: 'the web server went away' });
    state.pending.clear();
    if (event.code === SESSION_ENDED || (state.user !== null && await loggedOut())) {
      location.assign('/login');
      return;
    }
    showStatus('server-down', 'the web server is gone: reconnecting…');
    setTimeout(connect, state.retryMs);
    state.retryMs = Math.min(state.retryMs * 2, RETRY_MAX_MS);
  });
}

// A refused upgrade looks like a lost server to the page; the server
// sends the page itself to the login page once the session is gone.
async function loggedOut() {
  try {
    const response = await fetch('/', { method: 'HEAD', redirect: 'manual' });
    return response.type === 'opaqueredirect';
  } catch {
    return false;
  }
}

function received(message) {
  if (message.id != null && state.pending.has(message.id)) {
    state.pending.get(message.id)(message);
    state.pending.delete(message.id);
    return;
  }
  if (message.event === 'hello') return hello(message);
  if (message.event === 'status') return statusChanged(message.connected);
  if (message.event === 'change') return changed(message);
  if (message.ok === false) showMessage(message.message);
}

function hello({ writable, connected, types, user }) {
  state.retryMs = 500;
  state.writable = writable;
  state.user = user ?? null;
  $('logout-form').hidden = state.user === null;
  $('user').textContent = state.user ?? '';
  const select = $('write-type');
  select.replaceChildren(...types.map((type) => new Option(type, type)));
  $('read-only-note').hidden = writable;
  for (const control of [select, $('write-value'), $('write-button')]) control.disabled = !writable;
  brokerStatus(connected);
  if (state.rows.size === 0) expand('', $('tree'));
  else scheduleWatch();
}

// The tree could not be listed while the broker was not there (as when
// the server started before it): it is listed once the broker is.
function statusChanged(connected) {
  brokerStatus(connected);
  if (connected && state.rows.size === 0) {
    showMessage('');
    expand('', $('tree'));
  }
}

function brokerStatus(connected) {
  state.brokerConnected = connected;
  if (connected) showStatus('ok', `connected to the broker${state.writable ? '' : ' (read-only)'}`);
  else showStatus('broker-down', 'the broker is gone: waiting for it to come back…');
}

function showStatus(kind, text) {
  $('status').dataset.state = kind;
  $('status').textContent = text;
}

function showMessage(text) {
  $('message').hidden = !text;
  $('message').textContent = text ?? '';
}

// ---- the tree ---------------------------------------------------------------

const join = (parent, name) => (parent === '' ? name : `${parent}/${name}`);

// Browses `address` and lists its children in `list`; an empty answer makes it a leaf.
async function expand(address, list) {
  const answer = await request('browse', { address });
  if (!answer.ok) {
    showMessage(answer.message);
    return false;
  }
  list.replaceChildren(...answer.children.map((name) => makeRow(join(address, name), name)));
  scheduleWatch();
  return answer.children.length > 0;
}

function makeRow(address, name) {
  const item = document.createElement('li');
  item.dataset.address = address;
  const row = document.createElement('div');
  row.className = 'row';
  const toggle = document.createElement('button');
  toggle.className = 'toggle';
  toggle.type = 'button';
  toggle.textContent = '▸';
  toggle.setAttribute('aria-label', `expand ${address}`);
  const label = document.createElement('span');
  label.className = 'name';
  label.textContent = name;
  const value = document.createElement('span');
  value.className = 'value';
  const type = document.createElement('span');
  type.className = 'type';
  const time = document.createElement('span');
  time.className = 'time';
  row.append(toggle, label, value, type, time);
  const children = document.createElement('ul');
  children.hidden = true;
  item.append(row, children);
  const elements = { item, row, toggle, value, type, time, children };
  state.rows.set(address, elements);
  showValue(address);

  toggle.addEventListener('click', async () => {
    if (!children.hidden) {
      children.hidden = true;
      toggle.textContent = '▸';
      forgetBelow(address);
      scheduleWatch();
      return;
    }
    children.hidden = false;
    toggle.textContent = '▾';
    if (!(await expand(address, children))) {
      toggle.dataset.leaf = 'true';
      children.hidden = true;
    }
  });
  label.addEventListener('click', () => select(address));
  return item;
}

// Collapsing drops the rows below: they are browsed again when reopened.
function forgetBelow(address) {
  for (const key of [...state.rows.keys()]) {
    if (key.startsWith(`${address}/`)) state.rows.delete(key);
  }
  state.rows.get(address).children.replaceChildren();
}

// The server's subscription follows the shown rows and the selected node.
function scheduleWatch() {
  clearTimeout(state.watchTimer);
  state.watchTimer = setTimeout(() => {
    const addresses = [...state.rows.keys()];
    if (state.selected !== null && !state.rows.has(state.selected)) addresses.push(state.selected);
    request('watch', { addresses });
  }, 30);
}

// ---- values -----------------------------------------------------------------

function changed({ address, time, value, code }) {
  // A code for a node that never had a value is most often an inner node
  // that holds none: shown only as the row's tooltip; a code after a value, in red.
  const before = state.values.get(address);
  const hadValue = before !== undefined && (!before.code || before.hadValue);
  state.values.set(address, value ? { ...value, time } : { code, time, hadValue });
  if (value && value.number !== null && value.number !== undefined) {
    const points = state.history.get(address) ?? [];
    points.push({ t: Date.parse(time) || Date.now(), v: value.number });
    const oldest = Date.now() - TREND_KEEP_MS;
    while (points.length > 0 && points[0].t < oldest) points.shift();
    state.history.set(address, points);
  }
  showValue(address, true);
  if (address === state.selected) showSelected();
}

const timeText = (iso) => (iso ? new Date(iso).toLocaleTimeString() : '');

function showValue(address, flash = false) {
  const row = state.rows.get(address);
  const value = state.values.get(address);
  if (!row || !value) return;
  if (value.code && !value.hadValue) {
    row.value.textContent = '';
    row.type.textContent = '';
    row.time.textContent = '';
    row.row.title = `no value: ${value.code}`;
    return;
  }
  if (value.code) {
    row.value.textContent = '';
    row.type.textContent = value.code;
    row.type.className = 'type code';
  } else {
    row.value.textContent = value.text;
    row.value.title = value.text;
    row.type.textContent = value.type;
    row.type.className = 'type';
    row.row.title = '';
    if (flash) {
      row.value.classList.remove('changed');
      void row.value.offsetWidth; // restarts the animation
      row.value.classList.add('changed');
    }
  }
  row.time.textContent = timeText(value.time);
}

// ---- the selected node ------------------------------------------------------

async function select(address) {
  const answer = await request('meta', { address });
  if (!answer.ok) {
    showMessage(answer.message);
    return;
  }
  showMessage('');
  state.rows.get(state.selected)?.row.classList.remove('selected');
  state.selected = address;
  state.rows.get(address)?.row.classList.add('selected');
  $('node').hidden = false;
  $('node-address').textContent = address;
  $('write-result').textContent = '';
  $('write-form').hidden = !answer.canWrite;
  showMetadata(answer.metadata);
  const value = state.values.get(address);
  if (value && !value.code) {
    $('write-type').value = value.type;
    $('write-value').value = value.text;
  }
  showSelected();
  scheduleWatch();
}

function showSelected() {
  const value = state.values.get(state.selected) ?? {};
  $('node-value').textContent = value.code ? value.code : value.text ?? '';
  $('node-type').textContent = value.type ?? '';
  $('node-time').textContent = value.time ? new Date(value.time).toISOString() : '';
  const points = state.history.get(state.selected);
  $('trend-box').hidden = !points;
  if (points) drawTrend($('trend'), points);
}

function showMetadata(metadata) {
  const entries = Object.entries(metadata).filter(([, v]) => v !== null && !(Array.isArray(v) && v.length === 0));
  $('metadata').replaceChildren(...entries.flatMap(([field, v]) => {
    const term = document.createElement('dt');
    term.textContent = field;
    const detail = document.createElement('dd');
    detail.textContent = typeof v === 'object' ? JSON.stringify(v) : String(v);
    return [term, detail];
  }));
}

$('write-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const result = $('write-result');
  result.textContent = 'writing…';
  result.className = 'result';
  const answer = await request('write', { address: state.selected, type: $('write-type').value, text: $('write-value').value });
  result.textContent = answer.ok ? answer.result : answer.message;
  result.className = `result ${answer.ok ? 'ok' : 'bad'}`;
  result.dataset.code = answer.ok ? answer.result : answer.code ?? '';
});

$('goto-form').addEventListener('submit', (event) => {
  event.preventDefault();
  select($('goto').value.trim());
});

// Top-level names come and go with their providers, also after the page
// has listed them: the root is listed again every few seconds, keeping the
// rows it already shows (and what is open below them).
async function relistRoot() {
  const answer = await request('browse', { address: '', background: true });
  if (!answer.ok) return;
  const tree = $('tree');
  const shown = [...tree.children].map((item) => item.dataset.address);
  if (shown.length === answer.children.length && shown.every((address, i) => address === answer.children[i])) return;
  for (const address of shown) {
    if (answer.children.includes(address)) continue;
    forgetBelow(address);
    state.rows.delete(address);
  }
  tree.replaceChildren(...answer.children.map((name) => state.rows.get(name)?.item ?? makeRow(name, name)));
  scheduleWatch();
}

let relisting = false;
setInterval(async () => {
  if (relisting || !state.brokerConnected) return;
  relisting = true;
  try {
    await relistRoot();
  } finally {
    relisting = false;
  }
}, 2000);

// The trend moves on between changes too.
setInterval(() => {
  if (state.selected !== null && state.history.has(state.selected)) drawTrend($('trend'), state.history.get(state.selected));
}, 1000);

connect();
