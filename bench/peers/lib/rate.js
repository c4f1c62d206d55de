'use strict';
// Requests per second of `call` (resolving to true when its answer was
// right) with `inFlight` calls outstanding at any time, over `ms`.

async function rate(call, inFlight, ms) {
  const deadline = process.hrtime.bigint() + BigInt(ms) * 1000000n;
  const start = process.hrtime.bigint();
  let done = 0;
  const loop = async () => {
    while (process.hrtime.bigint() < deadline) {
      if (!(await call())) throw new Error('wrong answer while measuring a rate');
      done += 1;
    }
  };
  await Promise.all(Array.from({ length: inFlight }, loop));
  return done / (Number(process.hrtime.bigint() - start) / 1e9);
}

module.exports = { rate };
