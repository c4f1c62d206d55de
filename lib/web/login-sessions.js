'use strict';
// The web explorer's logins. The broker checks each one: a login is a
// broker client made with the user's name and password (first tried on a
// worker thread, lib/web/login-check.js), so the password is handed to the
// module and dropped here; what the browser keeps is an
// unguessable session id (lib/web/cookies.js) that maps to that client.
// A session ends on logout, after `idleMs` without a request from its
// pages, or when the broker no longer takes its login.

const crypto = require('node:crypto');
const { openClient, connectionStatus, closeClient } = require('../explorer/client');
const { userRemote } = require('../explorer/user-remote');
const { sessionIdOf } = require('./cookies');
const { checkLogin, BAD_REMOTE } = require('./login-check');
const { debugLog } = require('../debug-log');

// Codes after which the client's login will not come back by itself.
const LOST_LOGIN_CODES = new Set(['OV_SEC_UNAUTHORIZED', 'OV_SEC_INVALIDSESSION']);
const MAX_NAME_LENGTH = 256;
const MAX_PASSWORD_LENGTH = 1024;

// What a login page says for a refusal: never which of name and password was wrong.
const refusalTexts = {
  OV_SEC_UNAUTHORIZED: 'wrong user name or password',
  OV_SEC_INVALIDSESSION: 'the broker\'s certificate is not the trusted one',
  OV_CLIENT_NOT_CONNECTED: 'the broker does not answer; try again when it runs',
  OV_TOO_MANY_OPERATIONS: 'the broker has too many logins waiting; try again later',
};

function refusalFor(code) {
  if (code === BAD_REMOTE) return { refusal: 'the broker cannot be reached for logins' };
  return { refusal: refusalTexts[code] ?? `the broker refused the login: ${code}` };
}

class LoginSessions {
  constructor({ system, remote, idleMs }) {
    this.system = system;
    this.remote = remote;
    this.idleMs = idleMs;
    this.byId = new Map();
    this.requiresLogin = true;
  }

  /** The live session a request's cookie names (see use), or null. */
  identify(request) {
    return this.use(sessionIdOf(request));
  }

  touch(session) {
    session.lastUsed = Date.now();
  }

  /** Resolves with { session } for a login the broker took, else { refusal } (a text for the page). */
  async login(user, password) {
    if (typeof user !== 'string' || typeof password !== 'string' || user === '' || password === ''
      || user.length > MAX_NAME_LENGTH || password.length > MAX_PASSWORD_LENGTH) {
      return refusalFor('OV_SEC_UNAUTHORIZED');
    }
    const remote = userRemote(this.remote, user, password);
    const checked = await checkLogin(this.system.getIpcPath(), remote);
    if (checked !== 'OV_OK') {
      debugLog('web', `a login was refused: ${checked}`);
      return refusalFor(checked);
    }
    // Taken: this login waits for the password check alone, not for the
    // slow-down that failed logins bring.
    let client;
    try {
      client = await openClient(this.system, remote);
    } catch {
      return refusalFor(BAD_REMOTE);
    }
    const status = await connectionStatus(client);
    if (!status.isGood) {
      await closeClient(client);
      return refusalFor(status.text);
    }
    const session = {
      id: crypto.randomBytes(32).toString('base64url'),
      user,
      client,
      lastUsed: Date.now(),
      connected: true,
      pages: new Set(),
    };
    this.byId.set(session.id, session);
    debugLog('web', `a session began (${this.byId.size} open)`);
    return { session };
  }

  /** The live session of `id`, marked as used now; null for none, or for one that has been idle too long. */
  use(id) {
    const session = id === undefined ? undefined : this.byId.get(id);
    if (session === undefined) return null;
    if (Date.now() - session.lastUsed > this.idleMs) {
      this.end(session, 'idle');
      return null;
    }
    session.lastUsed = Date.now();
    return session;
  }

  /** Ends the sessions that have been idle too long. */
  async sweep() {
    const now = Date.now();
    for (const session of [...this.byId.values()]) {
      if (now - session.lastUsed > this.idleMs) await this.end(session, 'idle');
    }
  }

  /** Whether a session's client with this connection status has lost its login for good. */
  loginLost(status) {
    return LOST_LOGIN_CODES.has(status.text);
  }

  sessions() {
    return this.byId.values();
  }

  async end(session, why) {
    if (!this.byId.delete(session.id)) return;
    debugLog('web', `a session ended (${why}; ${this.byId.size} open)`);
    for (const page of session.pages) page.end(why);
    session.pages.clear();
    await closeClient(session.client);
  }

  async close() {
    await Promise.all([...this.byId.values()].map((session) => this.end(session, 'server stopped')));
  }
}

module.exports = { LoginSessions };
