'use strict';
// Bounded wait for a provider's connection to the broker, so that the
// registrations that follow reach the broker (and their time is measured).

const CONNECT_TIMEOUT_MS = 10000;

async function waitForConnection(provider) {
  const deadline = Date.now() + CONNECT_TIMEOUT_MS;
  while (!provider.isConnected()) {
    if (Date.now() > deadline) throw new Error('the provider did not reach the broker');
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

module.exports = { waitForConnection };
