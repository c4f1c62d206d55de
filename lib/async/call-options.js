'use strict';
// The options of createClient and withOptions, checked once, with the
// module's message for a bad argument.

// Beyond what a page or a poller has open at once; far below what the
// broker queues for one provider.
const DEFAULT_MAX_IN_FLIGHT = 256;
// setTimeout's longest delay; a longer one would fire at once.
const MAX_TIMEOUT_MS = 2 ** 31 - 1;

function invalid(name) {
  return new TypeError(`argument '${name}' invalid`);
}

function isPlainOptions(options) {
  return options !== null && typeof options === 'object' && !Array.isArray(options);
}

function checkTimeout(timeout) {
  if (timeout === undefined) return undefined;
  if (typeof timeout !== 'number' || !Number.isFinite(timeout) || timeout <= 0 || timeout > MAX_TIMEOUT_MS) {
    throw invalid('timeout');
  }
  return timeout;
}

// { maxInFlight, timeout } of createClient, with the defaults filled in;
// `defaultTimeout` is the remote's request timeout.
function clientOptions(options, defaultTimeout) {
  if (options === undefined) options = {};
  if (!isPlainOptions(options)) throw invalid('options');
  const { maxInFlight = DEFAULT_MAX_IN_FLIGHT } = options;
  if (!Number.isInteger(maxInFlight) || maxInFlight < 1) throw invalid('maxInFlight');
  return { maxInFlight, timeout: checkTimeout(options.timeout) ?? defaultTimeout };
}

// { timeout, signal } of withOptions; the client's timeout when none.
function callOptions(options, clientTimeout) {
  if (!isPlainOptions(options)) throw invalid('options');
  const { signal } = options;
  if (signal !== undefined && !(signal instanceof AbortSignal)) throw invalid('signal');
  return { timeout: checkTimeout(options.timeout) ?? clientTimeout, signal };
}

module.exports = { DEFAULT_MAX_IN_FLIGHT, clientOptions, callOptions };
