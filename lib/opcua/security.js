'use strict';
// Who may connect how. On loopback the facade also offers security mode
// None and anonymous sessions; beyond it only signed (or signed and
// encrypted) channels and user-name logins checked by the broker. The
// application certificate is made on first start in the broker's
// directory, its key readable by its owner only; client certificates not
// yet trusted are kept in rejected/ until an administrator moves them to
// trusted/certs/.

const fs = require('node:fs');
const path = require('node:path');
const { opcuaStack } = require('./stack');

const PKI_FOLDER = 'opcua-pki';
const KEY_MODE = 0o600;

function isLoopback(host) {
  return host === 'localhost' || host === '::1' || /^127\./.test(host);
}

function securityOptions(host) {
  const { MessageSecurityMode, SecurityPolicy } = opcuaStack();
  const secured = [SecurityPolicy.Basic256Sha256, SecurityPolicy.Aes128_Sha256_RsaOaep, SecurityPolicy.Aes256_Sha256_RsaPss];
  const modes = [MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt];
  if (!isLoopback(host)) return { securityModes: modes, securityPolicies: secured, allowAnonymous: false };
  return {
    securityModes: [MessageSecurityMode.None, ...modes],
    securityPolicies: [SecurityPolicy.None, ...secured],
    allowAnonymous: true,
  };
}

function certificateManager(brokerDirectory) {
  const { OPCUACertificateManager } = opcuaStack();
  return new OPCUACertificateManager({
    rootFolder: path.join(brokerDirectory, PKI_FOLDER),
    automaticallyAcceptUnknownCertificate: false,
  });
}

// node-opcua writes the key with the process's umask.
function protectKey(manager) {
  const keyFile = manager.privateKey;
  if (keyFile && fs.existsSync(keyFile)) fs.chmodSync(keyFile, KEY_MODE);
  return keyFile;
}

module.exports = { isLoopback, securityOptions, certificateManager, protectKey, PKI_FOLDER };
