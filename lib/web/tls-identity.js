'use strict';
// The certificate and key the web explorer serves HTTPS with: those of
// --cert and --key, else web.crt and web.key in the IPC directory, made
// self-signed on the first start (by openssl) with the key readable by
// this user alone.

const { execFile } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const { UsageError, CommandError } = require('../explorer/errors');

const CERT_FILE = 'web.crt';
const KEY_FILE = 'web.key';
const VALID_DAYS = 3650;

function readPair(certFile, keyFile) {
  try {
    return { cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) };
  } catch (error) {
    throw new CommandError(`cannot read the web certificate: ${error.code ?? error.message} (${error.path ?? certFile})`);
  }
}

// Made in a private directory first, so that the key is never readable by
// others, not even for a moment, and moved into place whole.
async function generatePair(directory, certFile, keyFile) {
  const scratch = fs.mkdtempSync(path.join(directory, '.web-cert-'));
  try {
    const host = os.hostname();
    await promisify(execFile)('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', String(VALID_DAYS),
      '-subj', `/CN=${host}`, '-addext', `subjectAltName=DNS:${host},DNS:localhost,IP:127.0.0.1,IP:::1`,
      '-keyout', path.join(scratch, KEY_FILE), '-out', path.join(scratch, CERT_FILE),
    ], { timeout: 30000 });
    fs.chmodSync(path.join(scratch, KEY_FILE), 0o600);
    fs.renameSync(path.join(scratch, KEY_FILE), keyFile);
    fs.renameSync(path.join(scratch, CERT_FILE), certFile);
  } catch (error) {
    throw new CommandError(`cannot make a certificate for HTTPS in ${directory} (${error.code === 'ENOENT' ? 'no openssl' : error.message.split('\n')[0]}); give one with --cert and --key`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

/** { cert, key, fingerprint, generated } for `options` (--cert, --key) and the IPC `directory`. */
async function tlsIdentity(options, directory) {
  let certFile = options.cert;
  let keyFile = options.key;
  let generated = false;
  if ((certFile === undefined) !== (keyFile === undefined)) throw new UsageError('--cert and --key go together');
  if (certFile === undefined) {
    certFile = path.join(directory, CERT_FILE);
    keyFile = path.join(directory, KEY_FILE);
    if (!fs.existsSync(certFile) && !fs.existsSync(keyFile)) {
      await generatePair(directory, certFile, keyFile);
      generated = true;
    }
  }
  const pair = readPair(certFile, keyFile);
  let fingerprint;
  try {
    fingerprint = new crypto.X509Certificate(pair.cert).fingerprint256;
    crypto.createPrivateKey(pair.key);
  } catch (error) {
    throw new CommandError(`the web certificate ${certFile} or its key ${keyFile} is not PEM: ${error.message}`);
  }
  return { ...pair, fingerprint, certFile, generated };
}

module.exports = { tlsIdentity };
