'use strict';
// Wake-ups of processes: the voluntary context switches of all their
// threads, from /proc. A thread that blocks and is woken again makes one;
// counted around a block of requests, they give the wake-ups per request.

const fs = require('node:fs');

function voluntarySwitches(pid) {
  let total = 0;
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return 0;
  }
  for (const task of tasks) {
    try {
      const match = /^voluntary_ctxt_switches:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8'));
      if (match) total += Number(match[1]);
    } catch {
      // a thread that ended meanwhile
    }
  }
  return total;
}

const wakeUpsOf = (pids) => pids.reduce((sum, pid) => sum + voluntarySwitches(pid), 0);

// Resolves with what `block()` resolved with and the wake-ups of `pids` meanwhile.
async function countingWakeUps(pids, block) {
  const before = wakeUpsOf(pids);
  const value = await block();
  return { value, wakeUps: wakeUpsOf(pids) - before };
}

module.exports = { wakeUpsOf, countingWakeUps };
