'use strict';
// Which Host headers `orvane web` answers to. A page of another site can
// point its own DNS name at this server (DNS rebinding) and would then be
// "same origin" with it; so only the names the server is really reachable
// by are answered: its addresses, the loopback names when it listens on
// loopback, and the machine's host name when it listens for other machines.
// IP literals cannot be rebound; each is compared in its canonical form
// (127.1 is 127.0.0.1, [::ffff:127.0.0.1] is [::ffff:7f00:1]).

const os = require('node:os');

// The host of a Host header or an address, canonical and without brackets; null if it is none.
function canonicalHost(text) {
  if (typeof text !== 'string' || text === '' || /[/?#@\s\\]/.test(text)) return null;
  const bracketed = text.includes(':') && !text.startsWith('[') && text.split(':').length > 2 ? `[${text}]` : text;
  try {
    return new URL(`http://${bracketed}/`).hostname.replace(/^\[(.*)\]$/, '$1').replace(/\.$/, '');
  } catch {
    return null;
  }
}

// Every form of a loopback address, and the names that always mean this machine.
function isLoopbackHost(host) {
  if (host === 'localhost' || host.endsWith('.localhost')) return true;
  if (/^127\.\d+\.\d+\.\d+$/.test(host)) return true;
  return host === '::1' || /^::ffff:7f[0-9a-f]{2}:[0-9a-f]{1,4}$/.test(host);
}

// The addresses a socket bound to `address` is reachable at.
function reachableAddresses(address) {
  if (address !== '0.0.0.0' && address !== '::') return [address];
  const families = address === '::' ? ['IPv4', 'IPv6'] : ['IPv4'];
  return Object.values(os.networkInterfaces()).flat()
    .filter((entry) => families.includes(entry.family))
    .map((entry) => canonicalHost(entry.address));
}

/** For the address a server is bound to: { loopbackOnly, allows(hostHeader) }. */
function hostNamesFor(boundAddress) {
  const addresses = reachableAddresses(canonicalHost(boundAddress));
  const onLoopback = addresses.some(isLoopbackHost);
  const loopbackOnly = addresses.every(isLoopbackHost);
  const names = new Set(addresses);
  if (!loopbackOnly) names.add(os.hostname().toLowerCase());
  return {
    loopbackOnly,
    allows(hostHeader) {
      const host = canonicalHost(hostHeader);
      return host !== null && (names.has(host) || (onLoopback && isLoopbackHost(host)));
    },
  };
}

module.exports = { hostNamesFor, canonicalHost, isLoopbackHost };
