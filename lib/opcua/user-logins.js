'use strict';
// OPC UA user-name logins, checked by the broker: the facade logs in to the
// broker as that user, and the session acts through that broker session
// afterwards, so the broker's rules apply to OPC UA users too. Passwords
// are checked by the broker alone and not kept beyond the login.

function remoteFor(loginRemote, user, password) {
  const url = new URL(loginRemote);
  url.username = encodeURIComponent(user);
  url.password = encodeURIComponent(password);
  return url.toString();
}

class UserLogins {
  /** `openClient(remote)`: a client of the broker at remote; `loginRemote`: where users log in, tcp://HOST:PORT?fingerprint=… */
  constructor({ openClient, loginRemote }) {
    this.openClient = openClient;
    this.loginRemote = loginRemote;
    this.clients = new Map();
    this.sessions = new Map();
  }

  get enabled() {
    return Boolean(this.loginRemote);
  }

  /** node-opcua's user manager. */
  userManager() {
    return { isValidUserAsync: (user, password) => this.login(user, password) };
  }

  async login(user, password) {
    if (!this.enabled || typeof user !== 'string' || user === '') return false;
    let client;
    try {
      client = await this.openClient(remoteFor(this.loginRemote, user, password ?? ''));
    } catch {
      return false;
    }
    if (!client.isConnected()) {
      await client.close();
      return false;
    }
    // The newest login of a user is the one that acts for it.
    const previous = this.clients.get(user);
    this.clients.set(user, client);
    if (previous) await previous.close();
    return true;
  }

  /** Keeps a user's broker session while one of its OPC UA sessions is open. */
  follow(server) {
    server.on('session_activated', (session) => {
      const user = userOf(session);
      if (user) this.sessions.set(session, user);
    });
    server.on('session_closed', (session) => {
      const user = this.sessions.get(session);
      this.sessions.delete(session);
      if (user && ![...this.sessions.values()].includes(user)) {
        const client = this.clients.get(user);
        this.clients.delete(user);
        client?.close();
      }
    });
  }

  clientOf(context) {
    const user = userOf(context?.session);
    return user ? this.clients.get(user) ?? null : null;
  }

  async closeAll() {
    await Promise.all([...this.clients.values()].map((client) => client.close()));
    this.clients.clear();
  }
}

function userOf(session) {
  const name = session?.userIdentityToken?.userName;
  return typeof name === 'string' && name !== '' ? name : null;
}

module.exports = { UserLogins, remoteFor };
