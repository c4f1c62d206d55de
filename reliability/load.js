'use strict';
// Load: many client processes and provider processes on one orvane-broker
// for a fixed time, with a subscription running in every client.
//
//   node reliability/load.js [--clients 50] [--providers 10] [--seconds 30]
//
// Prints requests completed, errors (must be 0), wrong values (must be 0),
// read latency p50/p99 over all clients, notifications of each client's own
// writes (the last one must arrive), the broker's CPU use and its peak
// resident size; exits 1 when any must-be-0 figure is not.

const rig = require('./lib/rig');

async function main() {
  const opts = rig.options({ clients: 50, providers: 10, seconds: 30 });
  const ipc = rig.makeIpcDir('load');
  const broker = await rig.startBroker(ipc.dir);
  const pid = broker.child.pid;
  const providers = [];
  for (let k = 0; k < opts.providers; k += 1) providers.push(await rig.startPeer('counter-provider.js', [ipc.dir, `rel/p${k}`]));
  const summaries = [];
  const started = Date.now();
  const clients = await Promise.all(Array.from({ length: opts.clients }, (_, i) => rig.startPeer('load-client.js',
    [ipc.dir, String(opts.seconds), String(opts.providers), String(i)],
    { onLine: (line) => line.startsWith('{') && summaries.push(JSON.parse(line)) })));
  const cpuBefore = rig.cpuSeconds(pid);
  const resident = rig.watchResident(pid);
  const wallBefore = Date.now();
  await Promise.all(clients.map(({ child }) => new Promise((resolve) => {
    if (child.exitCode !== null) resolve();
    else child.once('exit', resolve);
  })));
  const wall = (Date.now() - wallBefore) / 1000;
  const cpu = rig.cpuSeconds(pid) - cpuBefore;
  const peak = resident.stop();
  for (const provider of providers) await provider.stop();
  await broker.stop();
  ipc.remove();

  const sum = (key) => summaries.reduce((total, s) => total + s[key], 0);
  const p50s = summaries.map((s) => s.p50).sort((a, b) => a - b);
  const p99s = summaries.map((s) => s.p99).sort((a, b) => a - b);
  const missedLast = summaries.filter((s) => s.lastNotified < s.written).length;
  const figures = {
    clients: `${summaries.length} of ${opts.clients} reported`,
    providers: opts.providers,
    seconds: opts.seconds,
    'reads completed': sum('reads'),
    'reads per second': Math.round(sum('reads') / opts.seconds),
    errors: sum('errors'),
    'wrong values': sum('wrong'),
    'read p50 µs (median client)': Math.round(rig.percentile(p50s, 50)),
    'read p99 µs (worst client)': Math.round(p99s[p99s.length - 1]),
    'writes / notifications of them': `${sum('written')} / ${sum('notifications')}`,
    'clients missing their last write\'s notification': missedLast,
    'notifications out of order': sum('outOfOrder'),
    'broker CPU (% of one core)': Math.round((100 * cpu) / wall),
    'broker peak resident MiB': Math.round(peak),
    'start-up of all processes s': ((wallBefore - started) / 1000).toFixed(1),
  };
  for (const [name, value] of Object.entries(figures)) console.log(`${name.padEnd(52)} ${value}`);
  const errorNames = {};
  for (const s of summaries) for (const [k, v] of Object.entries(s.errorNames)) errorNames[k] = (errorNames[k] || 0) + v;
  if (Object.keys(errorNames).length) console.log('errors by code', errorNames);
  const failed = summaries.length !== opts.clients || figures.errors || figures['wrong values'] || missedLast ||
    figures['notifications out of order'];
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
