'use strict';
// The login page as served (with the reason of a refusal, if any) and the
// form it posts.

const fs = require('node:fs');
const path = require('node:path');

const template = fs.readFileSync(path.join(__dirname, 'page', 'login.html'), 'utf8');
const MESSAGE_ELEMENT = '<p id="login-message" class="message" role="alert" hidden></p>';
const MAX_FORM_BYTES = 4096;

const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/** The page's HTML; `message` (plain text) is shown above the form. */
function loginPage(message) {
  if (!message) return template;
  return template.replace(MESSAGE_ELEMENT, `<p id="login-message" class="message" role="alert">${escapeHtml(message)}</p>`);
}

/** Resolves with {user, password} of a posted form; null for a body that is too big or no form. */
function readLoginForm(request) {
  return new Promise((resolve) => {
    if (!/^application\/x-www-form-urlencoded\b/i.test(request.headers['content-type'] ?? '')) {
      request.resume();
      return resolve(null);
    }
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_FORM_BYTES) {
        request.destroy();
        resolve(null);
      } else {
        chunks.push(chunk);
      }
    });
    request.on('end', () => {
      const form = new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
      chunks.length = 0;
      resolve({ user: form.get('user') ?? '', password: form.get('password') ?? '' });
    });
    request.on('error', () => resolve(null));
  });
}

module.exports = { loginPage, readLoginForm };
