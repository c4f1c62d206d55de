'use strict';
// OPC UA user-name logins, checked by the broker: the facade logs in to the
// broker as that user, one broker session for each OPC UA session, and the
// OPC UA session acts through it, so the broker's rules apply to OPC UA
// users too. Passwords are checked by the broker alone and kept no longer
// than the login.

// `loginRemote` with the user's name and password in place of any it has:
// tcp://USER:PASSWORD@HOST:PORT?… or the socket's login, ipc://USER:PASSWORD@.
function remoteFor(loginRemote, user, password) {
  const encode = encodeURIComponent;
  return loginRemote.replace(/^([a-z]+:\/\/)(?:[^@/?]*@)?/i, `$1${encode(user)}:${encode(password)}@`);
}

class UserLogins {
  /** `openClient(remote)`: a client of the broker at remote; `loginRemote`: where users log in (tcp://HOST:PORT?fingerprint=…, ipc://). */
  constructor({ openClient, loginRemote }) {
    this.openClient = openClient;
    this.loginRemote = loginRemote;
    this.clients = new Map();
  }

  /** node-opcua's user manager; it calls isValidUserAsync with the session as `this`. */
  userManager() {
    const logins = this;
    return {
      isValidUserAsync(user, password, callback) {
        logins.login(this, user, password).then((valid) => callback(null, valid), callback);
      },
    };
  }

  async login(session, user, password) {
    if (!this.loginRemote || typeof user !== 'string' || user === '') return false;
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
    const previous = this.clients.get(session);
    this.clients.set(session, client);
    if (previous) await previous.close();
    return true;
  }

  /** Ends the broker session of each OPC UA session that closes. */
  follow(server) {
    server.on('session_closed', (session) => {
      const client = this.clients.get(session);
      this.clients.delete(session);
      client?.close();
    });
  }

  /** The broker client of a session's user; null for a session that did not log in as one. */
  clientOf(session) {
    return this.clients.get(session) ?? null;
  }

  async closeAll() {
    await Promise.all([...this.clients.values()].map((client) => client.close()));
    this.clients.clear();
  }
}

module.exports = { UserLogins, remoteFor };
