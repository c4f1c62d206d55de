'use strict';
// The paths of a server that requires logins: GET /login (the form), POST
// /login (a session and its cookie, or the form again with the refusal)
// and POST /logout. Both posts are taken only from the server's own pages.

const { sessionCookie, clearedCookie, sessionIdOf } = require('./cookies');
const { loginPage, readLoginForm } = require('./login-page');
const { redirect, sendPage, HTML } = require('./responses');

/**
 * For `access` (lib/web/login-sessions.js) and the server's `sameOrigin`
 * check: a function that answers a request of these paths and says true,
 * or says false for any other request.
 */
function loginRoutes({ access, sameOrigin }) {
  async function logIn(request, response) {
    if (!sameOrigin(request)) {
      request.resume();
      return sendPage(request, response, 403, 'text/plain', 'only this server\'s own login page may log in\n');
    }
    const form = await readLoginForm(request);
    if (form === null) return sendPage(request, response, 400, HTML, loginPage('the login form was not sent whole'));
    const { session, refusal } = await access.login(form.user, form.password);
    if (!session) return sendPage(request, response, 401, HTML, loginPage(`login refused: ${refusal}`));
    redirect(response, '/', sessionCookie(session.id));
  }

  async function logOut(request, response) {
    request.resume();
    if (!sameOrigin(request)) return sendPage(request, response, 403, 'text/plain', 'only this server\'s own page may log out\n');
    const session = access.identify(request);
    if (session) await access.end(session, 'logged out');
    redirect(response, '/login', clearedCookie());
  }

  // The login's own paths; false for any other request.
  function loginRoute(request, response, where) {
    const post = { '/login': logIn, '/logout': logOut }[where];
    if (post && request.method === 'POST') {
      post(request, response).catch((error) => {
        process.stderr.write(`orvane web: ${error.stack ?? error}\n`);
        if (!response.headersSent) response.writeHead(500, { 'Content-Type': 'text/plain' });
        response.end('internal error\n');
      });
      return true;
    }
    if (where === '/login' && (request.method === 'GET' || request.method === 'HEAD')) {
      if (access.identify(request)) redirect(response, '/');
      else sendPage(request, response, 200, HTML, loginPage(), sessionIdOf(request) ? { 'Set-Cookie': clearedCookie() } : {});
      return true;
    }
    return false;
  }

  return loginRoute;
}

module.exports = { loginRoutes };
