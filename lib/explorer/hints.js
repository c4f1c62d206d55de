'use strict';
// What a code means to someone at a command line or on the web page.
const hints = {
  OV_INVALID_ADDRESS: 'no node at this address',
  OV_UNSUPPORTED: 'the node or this module does not support the operation',
  OV_TYPE_MISMATCH: 'the node does not take a value of this type',
  OV_CLIENT_NOT_CONNECTED: 'no broker is answering',
  OV_TIMEOUT: 'the node did not answer in time',
  OV_PERMISSION_DENIED: 'the node refused the operation',
  OV_COMMUNICATION_ERROR: 'the node\'s provider went away',
};

module.exports = { hints };
