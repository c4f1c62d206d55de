'use strict';
// The processes of a reliability run (orvane-broker, providers and clients
// in processes of their own) and what is read of them from /proc: CPU time
// and resident size. Every process started here is killed when the run ends.

const fs = require('node:fs');
const path = require('node:path');
const { startProcess, makeIpcDir } = require('../../bench/js/lib/processes');

const rootDir = path.resolve(__dirname, '..', '..');
const binDir = path.join(process.env.ORVANE_BUILD_DIR || path.join(rootDir, 'build'), 'bin');
const CLOCK_TICKS = 100; // USER_HZ on Linux

function startBroker(ipcPath, memory = ['mem/**']) {
  const args = ['--ipc', ipcPath];
  for (const subtree of memory) args.push('--memory', subtree);
  return startProcess(path.join(binDir, 'orvane-broker'), args, /listening/);
}

// A script of reliability/peers run by this node; it prints "ready" when it serves.
function startPeer(script, args, options) {
  return startProcess(process.execPath, ['--expose-gc', path.join(__dirname, '..', 'peers', script), ...args], /^ready/,
    options);
}

// CPU seconds (user + system) a process has used so far.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

// Resident size in MiB.
function residentMiB(pid) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// Samples a process's resident size until stop() and returns the peak.
function watchResident(pid, everyMs = 250) {
  let peak = residentMiB(pid);
  const timer = setInterval(() => {
    try {
      peak = Math.max(peak, residentMiB(pid));
    } catch {
      // the process has ended
    }
  }, everyMs);
  return { stop: () => (clearInterval(timer), peak) };
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads "--name value" options over the defaults given.
function options(defaults) {
  const result = { ...defaults };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in defaults)) throw new Error(`unknown option ${argv[i]}; known: ${Object.keys(defaults).join(', ')}`);
    result[name] = typeof defaults[name] === 'number' ? Number(argv[i + 1]) : argv[i + 1];
  }
  return result;
}

module.exports = { startBroker, startPeer, makeIpcDir, cpuSeconds, residentMiB, watchResident, percentile, sleep,
  options, rootDir };
