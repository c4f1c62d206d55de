'use strict';
// The answers of the web explorer's HTTP server: every page and redirect
// with the same security headers.

const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; object-src 'none'; frame-ancestors 'none'; form-action 'self'",
  'X-Content-Type-Options': 'nosniff',
  // Not no-referrer: under it a form's POST says "Origin: null", and the login's origin check needs the real one.
  'Referrer-Policy': 'same-origin',
  'Cache-Control': 'no-store',
};
const HTML = 'text/html; charset=utf-8';

function redirect(response, location, cookie) {
  response.writeHead(303, { Location: location, ...(cookie ? { 'Set-Cookie': cookie } : {}), ...SECURITY_HEADERS }).end();
}

function sendPage(request, response, status, type, body, extra = {}) {
  const bytes = Buffer.from(body);
  response.writeHead(status, { 'Content-Type': type, 'Content-Length': bytes.length, ...SECURITY_HEADERS, ...extra });
  response.end(request.method === 'HEAD' ? undefined : bytes);
}

module.exports = { redirect, sendPage, HTML };
