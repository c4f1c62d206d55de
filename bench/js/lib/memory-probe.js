'use strict';
// Preloaded (node --expose-gc -r memory-probe.js) into a server process of
// a benchmark: on SIGUSR2 it collects garbage and prints
// "memory <resident MB> <heap used MB>", so that memory is compared after a
// collection, not with whatever garbage the last requests left.

process.on('SIGUSR2', () => {
  global.gc?.();
  const { rss, heapUsed } = process.memoryUsage();
  process.stdout.write(`memory ${(rss / 1048576).toFixed(1)} ${(heapUsed / 1048576).toFixed(1)}\n`);
});
