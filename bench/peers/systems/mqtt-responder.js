'use strict';
// The MQTT peer's counterpart of a JavaScript provider: MQTT has no read,
// so its users model one as a request published on one topic and answered
// on another. This process subscribes to req/+ and answers each request of
// client <c> on res/<c>, QoS 0. Requests are "<id> read", "<id> write
// <value>" and "<id> bulk <JSON array of names>" (answered with a JSON array
// of the numbers in the names, as x/<n> reads as n).
//   node mqtt-responder.js <port>
// Prints "ready" once subscribed.

const mqtt = require('mqtt');

async function main([port]) {
  const client = await mqtt.connectAsync(`mqtt://127.0.0.1:${port}`, { clientId: `responder-${process.pid}` });
  let value = 42.5;
  client.on('message', (topic, payload) => {
    const text = payload.toString();
    const [id, op] = text.split(' ', 2);
    const rest = text.slice(id.length + op.length + 2);
    let answer;
    if (op === 'read') {
      answer = String(value);
    } else if (op === 'write') {
      value = Number(rest);
      answer = 'ok';
    } else if (op === 'bulk') {
      answer = JSON.stringify(JSON.parse(rest).map((name) => Number(name.slice(2))));
    } else {
      answer = 'error';
    }
    client.publish(`res/${topic.slice(4)}`, `${id} ${answer}`, { qos: 0 });
  });
  await client.subscribeAsync('req/+', { qos: 0 });
  process.once('SIGTERM', () => client.end(() => process.exit(0)));
  process.stdout.write('ready\n');
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exit(2);
});
