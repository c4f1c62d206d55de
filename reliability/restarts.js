'use strict';
// The broker killed (SIGKILL) and started again on the same directory, many
// times, under traffic: a provider process that must register again and
// client processes that must read again and get their subscription back,
// all without any call of their own.
//
//   node reliability/restarts.js [--cycles 50] [--clients 4]
//
// Prints, over every client and cycle, the time from the new broker's first
// "listening" line to the client's first good read and to its first
// notification (p50, p99, max); restores that never came within 10 s, wrong
// values and lost requests (a call that took longer than its timeout) must
// all be 0, and the run exits 1 otherwise.

const rig = require('./lib/rig');

const RESTORE_LIMIT_MS = 10000;

async function main() {
  const opts = rig.options({ cycles: 50, clients: 4 });
  const ipc = rig.makeIpcDir('restarts');
  let broker = await rig.startBroker(ipc.dir, []);
  const provider = await rig.startPeer('counter-provider.js', [ipc.dir, 'rel/p0']);
  const events = [];
  const summaries = [];
  const clients = [];
  for (let i = 0; i < opts.clients; i += 1) {
    clients.push(await rig.startPeer('restart-client.js', [ipc.dir, String(i)], {
      onLine(line) {
        if (!line.startsWith('{')) return;
        const event = { ...JSON.parse(line), client: i };
        (event.event === 'summary' ? summaries : events).push(event);
      },
    }));
  }
  const readDelays = [];
  const notifyDelays = [];
  let missing = 0;
  for (let cycle = 0; cycle < opts.cycles; cycle += 1) {
    await rig.sleep(200 + Math.random() * 200);
    broker.child.kill('SIGKILL');
    await new Promise((resolve) => (broker.child.exitCode !== null || broker.child.signalCode !== null
      ? resolve() : broker.child.once('exit', resolve)));
    await rig.sleep(Math.random() * 100);
    broker = await rig.startBroker(ipc.dir, []);
    const readyAt = Date.now();
    const deadline = readyAt + RESTORE_LIMIT_MS;
    const restoredOf = (kind, client) => events.find((e) => e.event === kind && e.client === client && e.at >= readyAt);
    const allRestored = () => clients.every((_, i) => restoredOf('read', i) && restoredOf('notify', i));
    while (!allRestored() && Date.now() < deadline) await rig.sleep(5);
    for (let i = 0; i < clients.length; i += 1) {
      const read = restoredOf('read', i);
      const notify = restoredOf('notify', i);
      if (read) readDelays.push(read.at - readyAt);
      if (notify) notifyDelays.push(notify.at - readyAt);
      missing += !read + !notify;
    }
    events.length = 0;
  }
  for (const client of clients) await client.stop();
  await provider.stop();
  await broker.stop();
  ipc.remove();

  const describe = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    return `p50 ${rig.percentile(sorted, 50)} ms, p99 ${rig.percentile(sorted, 99)} ms, max ${sorted[sorted.length - 1]} ms`;
  };
  const sum = (key) => summaries.reduce((total, s) => total + s[key], 0);
  const lost = summaries.filter((s) => s.longestMs > s.timeoutMs + 1000).length;
  console.log(`cycles                               ${opts.cycles} (${opts.clients} clients)`);
  console.log(`first good read after the restart    ${describe(readDelays)}`);
  console.log(`first notification after the restart ${describe(notifyDelays)}`);
  console.log(`restores missing after ${RESTORE_LIMIT_MS / 1000} s           ${missing}`);
  console.log(`reads / failed during outages        ${sum('reads')} / ${sum('failures')}`);
  console.log(`wrong values                         ${sum('wrong')}`);
  console.log(`lost requests (call over its timeout) ${lost}; longest call ${Math.max(...summaries.map((s) => s.longestMs))} ms`);
  process.exit(missing || sum('wrong') || lost || summaries.length !== opts.clients ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
