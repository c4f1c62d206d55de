'use strict';
// The web explorer without a login (on loopback, unless --login is given):
// every page talks to the broker through the one client of `orvane web`.

class OpenAccess {
  constructor(client, connected) {
    this.requiresLogin = false;
    this.shared = { id: null, user: null, client, connected, pages: new Set() };
  }

  identify() {
    return this.shared;
  }

  touch() {}

  sessions() {
    return [this.shared];
  }

  async sweep() {}

  loginLost() {
    return false;
  }

  async close() {
    for (const page of this.shared.pages) page.end('server stopped');
    this.shared.pages.clear();
  }
}

module.exports = { OpenAccess };
