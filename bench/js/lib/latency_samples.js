'use strict';
// Latency samples taken inside a callback at a high rate, in a buffer made
// before the run: a growing array would be copied while the run goes on,
// and its pauses would count as latency (at 500,000 samples per second they
// made a p99 of milliseconds).

const { summarize } = require('./report');

function latencySamples(capacity) {
  const samples = new Float64Array(capacity);
  let taken = 0;
  return {
    add(us) {
      if (taken < samples.length) samples[taken++] = us;
    },
    // The summary without the first `warmUp` fraction of the samples.
    summary(warmUp = 0.1) {
      return summarize(samples.subarray(Math.floor(taken * warmUp), taken));
    },
  };
}

module.exports = { latencySamples };
