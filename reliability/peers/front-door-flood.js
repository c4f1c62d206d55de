'use strict';
// One kind of attack on a broker's TCP port, until it is stopped:
//   node front-door-flood.js idle <port> <connections> <first source address>
//     keeps <connections> TCP connections open that never say anything,
//     opening a new one for each the broker drops;
//   node front-door-flood.js handshake <port> <parallel> <first source address>
//     completes TLS handshakes back to back and hangs up after each;
//   node front-door-flood.js login <port> <parallel> <first source address>
//     logs in with a wrong password back to back, each of <parallel> loops
//     from a source address of its own.
// Source addresses count up from the first one given (127.x.y.z); the idle
// and handshake floods spread over 100 of them. Prints "ready", then every
// second one JSON line of what it has done so far.

const net = require('node:net');
const tls = require('node:tls');

const HELLO = 1;
const PROTOCOL_VERSION = 2;
const HEADER_SIZE = 24;
const HAS_CREDENTIALS = 1;

function sourceAddress(first, k) {
  const parts = first.split('.').map(Number);
  const n = (parts[1] << 16) + (parts[2] << 8) + parts[3] + k;
  return `127.${(n >> 16) & 255}.${(n >> 8) & 255}.${n & 255}`;
}

function loginHello(user, password) {
  const text = (s) => {
    const bytes = Buffer.from(s, 'utf8');
    const length = Buffer.alloc(4);
    length.writeUInt32LE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const fixed = Buffer.alloc(16);
  fixed.writeUInt32LE(1, 0); // a client
  fixed.writeUInt32LE(HAS_CREDENTIALS, 4);
  const body = Buffer.concat([fixed, text(user), text(password)]);
  const header = Buffer.alloc(HEADER_SIZE);
  header.writeUInt32LE(body.length, 0);
  header.writeUInt16LE(PROTOCOL_VERSION, 4);
  header.writeUInt16LE(HELLO, 6);
  header.writeBigUInt64LE(1n, 16);
  return Buffer.concat([header, body]);
}

const counts = { opened: 0, droppedByBroker: 0, open: 0, handshakes: 0, logins: 0, failures: 0 };

function idle(port, connections, first) {
  const open = (k) => {
    let connected = false;
    const socket = net.connect({ host: '127.0.0.1', port, localAddress: sourceAddress(first, k % 100) });
    socket.once('connect', () => {
      connected = true;
      counts.opened += 1;
      counts.open += 1;
    });
    socket.on('error', () => {});
    socket.once('close', () => {
      if (connected) {
        counts.open -= 1;
        counts.droppedByBroker += 1;
      } else {
        counts.failures += 1;
      }
      setTimeout(() => open(k), 100);
    });
  };
  for (let k = 0; k < connections; k += 1) open(k);
}

function tlsLoop(port, localAddress, onSecure) {
  const next = () => {
    const socket = tls.connect({ host: '127.0.0.1', port, localAddress, rejectUnauthorized: false,
      minVersion: 'TLSv1.3' });
    let done = false;
    const finish = (ok) => {
      if (done) return;
      done = true;
      if (!ok) counts.failures += 1;
      socket.destroy();
      setImmediate(next);
    };
    socket.once('secureConnect', () => onSecure(socket, finish));
    socket.once('error', () => finish(false));
    socket.once('close', () => finish(false));
  };
  next();
}

function handshake(port, parallel, first) {
  for (let k = 0; k < parallel; k += 1) {
    tlsLoop(port, sourceAddress(first, k % 100), (socket, finish) => {
      counts.handshakes += 1;
      finish(true);
    });
  }
}

function login(port, parallel, first) {
  const hello = loginHello('real', 'not the password');
  for (let k = 0; k < parallel; k += 1) {
    tlsLoop(port, sourceAddress(first, k), (socket, finish) => {
      socket.once('data', () => {
        counts.logins += 1;
        finish(true);
      });
      socket.write(hello);
    });
  }
}

const [mode, portText, amountText, first] = process.argv.slice(2);
const modes = { idle, handshake, login };
modes[mode](Number(portText), Number(amountText), first);
process.stdout.write('ready\n');
setInterval(() => process.stdout.write(`${JSON.stringify(counts)}\n`), 1000);
