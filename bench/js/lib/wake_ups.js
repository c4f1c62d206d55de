'use strict';
// Wake-ups of processes: the voluntary context switches of all their
// threads, from /proc. A thread that blocks and is woken again makes one;
// counted around a block of requests, they give the wake-ups per request.
// Beside them, the CPU time of the same threads (schedstat, in ns).

const fs = require('node:fs');

// { wakeUps, cpuNs } of every thread of `pid` (zeros once it is gone).
function countsOf(pid) {
  const counts = { wakeUps: 0, cpuNs: 0 };
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return counts;
  }
  for (const task of tasks) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
      const match = /^voluntary_ctxt_switches:\s+(\d+)/m.exec(status);
      if (match) counts.wakeUps += Number(match[1]);
      counts.cpuNs += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // a thread that ended meanwhile
    }
  }
  return counts;
}

function countsOfAll(pids) {
  const total = { wakeUps: 0, cpuNs: 0 };
  for (const pid of pids) {
    const counts = countsOf(pid);
    total.wakeUps += counts.wakeUps;
    total.cpuNs += counts.cpuNs;
  }
  return total;
}

// Resolves with what `block()` resolved with, and the wake-ups and CPU
// time (ns) of `pids` meanwhile.
async function countingWakeUps(pids, block) {
  const before = countsOfAll(pids);
  const value = await block();
  const after = countsOfAll(pids);
  return { value, wakeUps: after.wakeUps - before.wakeUps, cpuNs: after.cpuNs - before.cpuNs };
}

module.exports = { countingWakeUps };
