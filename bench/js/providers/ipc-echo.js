'use strict';
// Answers every message of its Node.js IPC channel (started with
// child_process.fork) at once, for 40.alternatives.js: { id, address } gets
// { id, value: 42.5, type: "double" } for "bench/value", and { id, error }
// for any other address. Sends "ready" first; exits when the channel closes.

process.on('message', ({ id, address }) => {
  if (address === 'bench/value') process.send({ id, value: 42.5, type: 'double' });
  else process.send({ id, error: `no node ${address}` });
});
process.once('disconnect', () => process.exit(0));
process.send('ready');
