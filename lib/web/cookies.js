'use strict';
// The login's session cookie: read from a request, and the Set-Cookie
// values that give and take it. HttpOnly keeps it from the page's scripts,
// Secure off plain HTTP, SameSite=Strict from requests other sites start.

const SESSION_COOKIE = 'orvane_session';
const FLAGS = 'Path=/; HttpOnly; Secure; SameSite=Strict';

/** The session id a request's Cookie header carries, or undefined. */
function sessionIdOf(request) {
  for (const part of (request.headers.cookie ?? '').split(';')) {
    const [name, ...value] = part.trim().split('=');
    if (name === SESSION_COOKIE) return value.join('=');
  }
  return undefined;
}

const sessionCookie = (id) => `${SESSION_COOKIE}=${id}; ${FLAGS}`;
const clearedCookie = () => `${SESSION_COOKIE}=; ${FLAGS}; Max-Age=0`;

module.exports = { sessionIdOf, sessionCookie, clearedCookie, SESSION_COOKIE };
