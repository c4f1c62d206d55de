'use strict';
// The MQTT peer's source of changes for the notification scenarios, for
// agent.js: a client in a process of its own publishing notify/<n> (QoS 0,
// not retained) through the aedes broker. A batch is one publish per
// topic; the flood waits for the last one of each batch to be handed to the
// socket, so that it cannot queue without bound.

const mqtt = require('mqtt');
const { runSource } = require('../lib/notify');

async function connect({ port }) {
  const client = await mqtt.connectAsync(`mqtt://127.0.0.1:${port}`, { clientId: `source-${process.pid}` });
  return {
    run(args) {
      const topics = Array.from({ length: args.nodes }, (_, i) => `notify/${i}`);
      return runSource(args, (values) => {
        const payload = String(values[0]);
        for (let i = 0; i < topics.length - 1; i += 1) client.publish(topics[i], payload, { qos: 0 });
        return client.publishAsync(topics[topics.length - 1], payload, { qos: 0 });
      });
    },
    async close() {
      await client.endAsync();
    },
  };
}

module.exports = { connect };
