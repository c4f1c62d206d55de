'use strict';
// The server side of each system, each program in a process of its own on
// loopback, started and stopped by the suite; and the client agent of a
// system (systems/agent.js), a process of its own that the suite asks for
// blocks of calls over the fork() channel.

const { fork } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startProcess, startBroker, startTcpBroker } = require('../../js/lib/processes');

const SYSTEMS_DIR = path.join(__dirname, '..', 'systems');
const AGENT_TIMEOUT_MS = 120000;

function tempDir(tag) {
  const dir = fs.mkdtempSync(path.join('/tmp', `orvane-peers-${tag}-`));
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// A TCP port that was free a moment ago (node-opcua wants its port up front).
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function node(script, args, ready, options) {
  return startProcess(process.execPath, [path.join(SYSTEMS_DIR, script), ...args], ready, options);
}

// Each resolves with { config (for the agent), serverPid (the process that
// holds the nodes), pids (every process of the server side that a request
// passes through, for its wake-ups), stop }, and `source` (lib/notify.js's
// runSource in a process of its own that changes the values, a client of
// the server side) when asked for. `nodes`: how many numbered nodes to
// hold; `jsNodes`: how many numbered nodes answered by JavaScript code;
// `tcp`: ours listens on TLS as well; `secure`: node-opcua's agent opens a
// "SignAndEncrypt" session as well.
const servers = {
  async orvane({ bin, nodes, tcp = false, source = false }) {
    const ipc = tempDir('orvane');
    const started = [];
    const stop = async () => {
      for (const program of started.reverse()) await program.stop();
      ipc.remove();
    };
    try {
      const { broker, remote } = tcp ? await startTcpBroker(bin, ipc.dir) : { broker: await startBroker(bin, ipc.dir) };
      started.push(broker);
      const provider = await node('orvane-provider.js', [ipc.dir, String(nodes)], /^ready$/);
      started.push(provider);
      const config = { ipcPath: ipc.dir, remote };
      if (source) started.push(await agentSource('orvane', config));
      return { config, serverPid: broker.child.pid, pids: [broker.child.pid, provider.child.pid], source: started[2], stop };
    } catch (error) {
      await stop();
      throw error;
    }
  },
  // `pkiDir`: certificates to keep from start to start (created when empty).
  async opcua({ nodes, jsNodes = 0, pkiDir, secure = false, source = false }) {
    const pki = pkiDir ? { dir: pkiDir, remove: () => {} } : tempDir('opcua');
    let port;
    let server;
    // The port found free may be taken by another program before the server
    // listens on it: then another port.
    for (let attempt = 1; !server; attempt += 1) {
      port = await freePort();
      server = await node('opcua-server.js',
        ['--port', String(port), '--pki', pki.dir, '--nodes', String(nodes), '--js-nodes', String(jsNodes)],
        /^ready /).catch((error) => {
        if (attempt < 3 && /EADDRINUSE/.test(error.message)) return undefined;
        pki.remove();
        throw error;
      });
    }
    const config = { port, pki: pki.dir, secure };
    const changes = source ? await agentSource('opcua', { port, pki: pki.dir }).catch(async (error) => {
      await server.stop();
      pki.remove();
      throw error;
    }) : undefined;
    return {
      config,
      serverPid: server.child.pid,
      pids: [server.child.pid],
      source: changes,
      stop: async () => {
        if (changes) await changes.stop();
        await server.stop();
        pki.remove();
      },
    };
  },
  async mqtt({ nodes, retained = false, source = false }) {
    const broker = await node('mqtt-broker.mjs', [String(retained ? nodes : 0)], /^ready \d+$/);
    const port = Number(broker.lines.find((line) => line.startsWith('ready ')).slice('ready '.length));
    const started = [broker];
    const stop = async () => {
      for (const program of started.reverse()) await program.stop();
    };
    try {
      const responder = await node('mqtt-responder.js', [String(port)], /^ready$/);
      started.push(responder);
      if (source) started.push(await agentSource('mqtt', { port }));
      return { config: { port }, serverPid: broker.child.pid, pids: [broker.child.pid, responder.child.pid], source: started[2], stop };
    } catch (error) {
      await stop();
      throw error;
    }
  },
};

// A source of changes that is a client process of its own
// (systems/<system>-source.js run by agent.js), stopped like a server.
async function agentSource(system, config) {
  const { agent } = await Agent.start(system, config, `${system}-source`);
  return { run: (args) => agent.call('run', args), stop: () => agent.close() };
}

class Agent {
  constructor(child) {
    this.child = child;
    this.pid = child.pid;
    this.next = 0;
    this.waiting = new Map();
    child.on('message', (message) => {
      const waiting = this.waiting.get(message.id);
      if (!waiting) return;
      this.waiting.delete(message.id);
      if (message.error) waiting.reject(new Error(message.error));
      else waiting.resolve(message);
    });
    child.once('exit', (code) => {
      for (const { reject } of this.waiting.values()) reject(new Error(`agent exited (${code})`));
      this.waiting.clear();
    });
  }

  // Resolves once the agent is connected (and, with firstRead, with the
  // monotonic time in ns of its first good read).
  // `module`: the file of systems/ it runs, `<system>-client` unless given.
  static start(system, config, module = `${system}-client`) {
    // Its output is kept for the message of a failure only: node-opcua
    // prints warnings there.
    const child = fork(path.join(SYSTEMS_DIR, 'agent.js'), [module, JSON.stringify(config)],
      { stdio: ['ignore', 'ignore', 'pipe', 'ipc'] });
    let errors = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
    return new Promise((resolve, reject) => {
      let firstRead;
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        reject(new Error(`${system} agent not ready`));
      }, AGENT_TIMEOUT_MS);
      child.on('message', function onMessage(message) {
        if (message.firstRead) firstRead = BigInt(message.firstRead);
        if (!message.ready) return;
        clearTimeout(timer);
        child.off('message', onMessage);
        resolve({ agent: new Agent(child), firstRead });
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`${system} agent exited (${code}) before it was ready\n${errors}`));
      });
    });
  }

  ask(message) {
    this.next += 1;
    const id = this.next;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.child.send({ ...message, id });
    });
  }

  async latency(scenario, count) {
    return (await this.ask({ op: 'latency', scenario, count })).samples;
  }

  async rate(scenario, ms) {
    return (await this.ask({ op: 'rate', scenario, ms })).perSecond;
  }

  async call(method, args) {
    return (await this.ask({ op: 'call', method, args })).value;
  }

  close() {
    return new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      this.child.once('exit', () => {
        clearTimeout(timer);
        resolve();
      });
      this.child.send({ op: 'close' });
    });
  }
}

// Resident set of a process in bytes (VmRSS).
function residentBytes(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = /^VmRSS:\s+(\d+) kB/m.exec(status);
  return match ? Number(match[1]) * 1024 : NaN;
}

module.exports = { servers, Agent, residentBytes, tempDir, cpus: os.cpus().length };
