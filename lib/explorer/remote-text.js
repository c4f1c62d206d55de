'use strict';
// The remote string as the explorer shows it: never with its password.

// "tcp://user:password@host..." -> "tcp://user:***@host..."; any other remote
// as it is. Up to the last "@": a password typed without its percent-encoding
// may hold "@", "/" or "?", and too much hidden is better than a piece shown.
function maskPassword(remote) {
  return remote.replace(/^([a-z]+:\/\/[^:@/?]*):.*@/i, '$1:***@');
}

// The HOST:PORT a tcp:// remote names, or '' for another remote.
function endpointOf(remote) {
  return /^tcp:\/\/(?:[^@/?]*@)?([^/?]+)/i.exec(remote)?.[1] ?? '';
}

module.exports = { maskPassword, endpointOf };
