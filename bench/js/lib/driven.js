'use strict';
// A benchmark program driven by lines on its stdin (orvane-change-provider,
// orvane-subscribe-client).

const { spawn } = require('node:child_process');
const path = require('node:path');
const { onStreamLines } = require('./stdout-lines');

// A program driven by stdin lines; `expect(pattern)` resolves with the next
// stdout line that matches.
function startDriven(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiters = [];
  const unclaimed = [];  // lines that came before anyone waited for them
  onStreamLines(child.stdout, (line) => {
    const at = waiters.findIndex((w) => w.pattern.test(line));
    if (at >= 0) waiters.splice(at, 1)[0].resolve(line);
    else unclaimed.push(line);
  });
  const expect = (pattern, ms = 60000) => new Promise((resolve, reject) => {
    const early = unclaimed.findIndex((line) => pattern.test(line));
    if (early >= 0) return resolve(unclaimed.splice(early, 1)[0]);
    const timer = setTimeout(() => reject(new Error(`${path.basename(program)}: no ${pattern} in ${ms} ms`)), ms);
    waiters.push({ pattern, resolve: (line) => { clearTimeout(timer); resolve(line); } });
  });
  return {
    pid: child.pid,
    expect,
    send: (line) => child.stdin.write(`${line}\n`),
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end('quit\n');
      setTimeout(() => child.kill('SIGKILL'), 5000).unref();
    }),
  };
}

module.exports = { startDriven };
