// The MQTT peer's broker (aedes, which loads only as an ES module), in a
// process of its own on loopback.
//   node mqtt-broker.mjs [retained topics]
// Prints "ready <port>" once it listens on an ephemeral port. With a count,
// it first holds that many retained messages, the nearest MQTT has to
// nodes that hold a value (the resident-size scenario).
import net from 'node:net';
import { Aedes } from 'aedes';

const retained = Number(process.argv[2] || 0);
const broker = await Aedes.createBroker();
const publish = (packet) => new Promise((resolve, reject) =>
  broker.publish(packet, (error) => (error ? reject(error) : resolve())));
for (let i = 0; i < retained; i += 1) {
  await publish({ cmd: 'publish', topic: `node/${i}`, payload: Buffer.from(String(i)), qos: 0, retain: true });
}
const server = net.createServer(broker.handle);
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`ready ${server.address().port}\n`);
});
process.on('SIGTERM', () => broker.close(() => server.close(() => process.exit(0))));
