'use strict';
// A remote that logs in as a given user: the explorer's tcp:// (or local
// ipc://) remote with the user name and password put in, percent-encoded.

const { UsageError } = require('./errors');

const SCHEME = /^(tcp|ipc):\/\/([^@/?]*@)?(.*)$/i;

/** Whether `remote` can carry a login: tcp:// or ipc://, without a user of its own. */
function checkLoginRemote(remote) {
  const match = SCHEME.exec(remote);
  if (!match) throw new UsageError(`a web login needs a tcp:// or ipc:// remote, got '${remote.replace(/@.*/, '@…')}'`);
  if (match[2] !== undefined) throw new UsageError('a web login needs a remote without a user: each page logs in as its own');
}

function userRemote(remote, user, password) {
  const [, scheme, , rest] = SCHEME.exec(remote);
  return `${scheme}://${encodeURIComponent(user)}:${encodeURIComponent(password)}@${rest}`;
}

module.exports = { checkLoginRemote, userRemote };
