'use strict';
// The nodes of bench/orvane/bench_addresses.h, served by orvane-bench-provider.

module.exports = {
  VALUE_ADDRESS: 'bench/value', // "double" 42.5
  SMALL_VALUE: 42.5,
  BULK_PREFIX: 'bench/bulk/', // bench/bulk/<n>: "int32" n
  BIG_ADDRESS: 'bench/big', // "ardouble", element i = i * 0.5
  BIG_ELEMENTS: 1000000,
  MEMORY_PATTERN: 'memory/**', // served by orvane-broker's built-in memory provider
  MEMORY_BULK_PREFIX: 'memory/bulk/', // memory/bulk/<n>: created as "int32" n by the benchmark
};
