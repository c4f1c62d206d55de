'use strict';
// The MQTT peer's client side for agent.js: requests on req/<me>, answers
// on res/<me> (see mqtt-responder.js), QoS 0, each request carrying a
// number that its answer repeats. Asynchronous, so its rate is measured
// with 32 requests in flight. Notifications: a subscription to notify/+ per
// block, which another client publishes (mqtt-source.js), QoS 0.

const mqtt = require('mqtt');
const { BULK_NODES } = require('../lib/nodes');
const { rate } = require('../lib/rate');
const { Tally } = require('../lib/notify');

const bulkNames = JSON.stringify(Array.from({ length: BULK_NODES }, (_, i) => `x/${i}`));
let written = 0;

async function connect({ port }) {
  const me = `bench-${process.pid}`;
  const client = await mqtt.connectAsync(`mqtt://127.0.0.1:${port}`, { clientId: me });
  const pending = new Map();
  let next = 0;
  let tally;
  client.on('message', (topic, payload) => {
    if (topic.startsWith('notify/')) {
      if (tally) tally.record(Number(payload.toString()));
      return;
    }
    const text = payload.toString();
    const space = text.indexOf(' ');
    const id = Number(text.slice(0, space));
    const answer = pending.get(id);
    if (!answer) return;
    pending.delete(id);
    answer(text.slice(space + 1));
  });
  await client.subscribeAsync(`res/${me}`, { qos: 0 });
  const request = (body) => new Promise((resolve) => {
    next += 1;
    pending.set(next, resolve);
    client.publish(`req/${me}`, `${next} ${body}`, { qos: 0 });
  });
  return {
    async readJs() {
      return !Number.isNaN(Number(await request('read')));
    },
    async firstRead() {
      return this.readJs();
    },
    async writeJs() {
      written += 1;
      return (await request(`write ${written}`)) === 'ok';
    },
    async bulkJs() {
      const values = JSON.parse(await request(`bulk ${bulkNames}`));
      return values.length === BULK_NODES && values.every((value, i) => value === i);
    },
    rate32(ms) {
      return rate(this.readJs, 32, ms);
    },
    // MQTT has no publishing interval: each message is forwarded at once.
    async notifyBegin() {
      tally = new Tally();
      await client.subscribeAsync('notify/+', { qos: 0 });
      return true;
    },
    async notifyEnd(args) {
      const figures = await tally.end(args);
      await client.unsubscribeAsync('notify/+');
      tally = undefined;
      return figures;
    },
    async close() {
      await client.endAsync();
    },
  };
}

module.exports = { connect };
