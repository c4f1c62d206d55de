'use strict';
// The client side of one system (or its source of changes), in a process
// of its own, kept for the whole suite: the suite asks it over the fork()
// channel for a block of timed calls of one scenario at a time, in turns
// with the other systems.
//   node agent.js <module> <config as JSON>
// <module>.js (orvane-client, opcua-client, mqtt-client, orvane-source,
// mqtt-source) exports connect(config), resolving with an object whose
// methods are the scenarios: each resolves to true when its answer was
// right (a wrong answer stops the suite), for "rate" scenarios to the
// requests per second over the given time, and for "call" to a value the
// suite reads.
// Messages in: { id, op: 'latency', scenario, count } | { id, op: 'rate',
// scenario, ms } | { id, op: 'call', method, args } | { op: 'close' }.
// Messages out: { ready: true } | { firstRead } (the monotonic clock in ns,
// when the first good read came) | { id, samples } | { id, perSecond } |
// { id, value } | { id, error }.

const [system, configText] = process.argv.slice(2);
const config = JSON.parse(configText);
const { connect } = require(`./${system}.js`);
const nowNs = () => process.hrtime.bigint();

async function latency(client, scenario, count) {
  const call = client[scenario];
  if (!call) throw new Error(`${system} has no scenario ${scenario}`);
  const samples = [];
  for (let i = 0; i < count; i += 1) {
    const start = nowNs();
    const ok = await call.call(client);
    samples.push(Number(nowNs() - start) / 1000);
    if (!ok) throw new Error(`${system} ${scenario}: wrong answer`);
  }
  return samples;
}

async function main() {
  const started = nowNs();
  const client = await connect(config);
  if (config.firstRead) {
    // Start-up: the first good read, retried until it succeeds.
    const first = (client.firstRead || client.read).bind(client);
    for (;;) {
      const ok = await first().catch(() => false);
      if (ok) break;
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    process.send({ firstRead: String(nowNs()), sinceStart: Number(nowNs() - started) / 1e6 });
  }
  process.send({ ready: true });
  process.on('message', async (message) => {
    try {
      if (message.op === 'close') {
        await client.close();
        process.exit(0);
      } else if (message.op === 'latency') {
        process.send({ id: message.id, samples: await latency(client, message.scenario, message.count) });
      } else if (message.op === 'rate') {
        const call = client[message.scenario];
        if (!call) throw new Error(`${system} has no scenario ${message.scenario}`);
        process.send({ id: message.id, perSecond: await call.call(client, message.ms) });
      } else if (message.op === 'call') {
        const call = client[message.method];
        if (!call) throw new Error(`${system} has no method ${message.method}`);
        process.send({ id: message.id, value: await call.call(client, message.args) });
      }
    } catch (error) {
      process.send({ id: message.id, error: String(error && error.stack || error) });
    }
  });
}

main().catch((error) => {
  console.error(`${system} agent: ${error && error.stack || error}`);
  process.exit(1);
});
