'use strict';
// Our result codes as OPC UA status codes. A code not in the table is a
// bad status all the same (BadUnexpectedError), never a good one.

const { opcuaStack } = require('./stack');
const { codeOf } = require('../explorer/call');

const statusNames = {
  OV_OK: 'Good',
  OV_OK_NO_CONTENT: 'Good',
  OV_OK_WITH_ERRORS: 'Good',
  OV_INVALID_ADDRESS: 'BadNodeIdUnknown',
  OV_TYPE_MISMATCH: 'BadTypeMismatch',
  OV_SIZE_MISMATCH: 'BadTypeMismatch',
  OV_LIMIT_MIN: 'BadOutOfRange',
  OV_LIMIT_MAX: 'BadOutOfRange',
  OV_INVALID_FLOATINGPOINT: 'BadOutOfRange',
  OV_INVALID_VALUE: 'BadInvalidArgument',
  OV_PERMISSION_DENIED: 'BadUserAccessDenied',
  OV_SEC_UNAUTHORIZED: 'BadUserAccessDenied',
  OV_SEC_NOTOKEN: 'BadIdentityTokenInvalid',
  OV_SEC_INVALIDSESSION: 'BadSecurityChecksFailed',
  OV_TIMEOUT: 'BadTimeout',
  OV_PROVIDER_RESET_TIMEOUT: 'BadTimeout',
  OV_PROVIDER_UPDATE_TIMEOUT: 'BadTimeout',
  OV_UNSUPPORTED: 'BadNotSupported',
  OV_INVALID_OPERATION_MODE: 'BadNotSupported',
  OV_OUT_OF_MEMORY: 'BadOutOfMemory',
  OV_RESOURCE_UNAVAILABLE: 'BadResourceUnavailable',
  OV_TOO_MANY_OPERATIONS: 'BadTooManyOperations',
  OV_WOULD_BLOCK: 'BadWouldBlock',
  OV_ALREADY_EXISTS: 'BadNodeIdExists',
  OV_CLIENT_NOT_CONNECTED: 'BadNoCommunication',
  OV_COMMUNICATION_ERROR: 'BadCommunicationError',
  OV_COMM_PROTOCOL_ERROR: 'BadCommunicationError',
  OV_COMM_INVALID_HEADER: 'BadCommunicationError',
  OV_FAILED: 'BadUnexpectedError',
};

const FALLBACK = 'BadUnexpectedError';

/** The StatusCode for one of our code names. */
function statusOf(codeName) {
  const { StatusCodes } = opcuaStack();
  return StatusCodes[statusNames[codeName] ?? FALLBACK];
}

/** The StatusCode a failed call stands for: the code its error names. */
function statusOfError(error) {
  return statusOf(error?.code ?? codeOf(error ?? {}) ?? 'OV_FAILED');
}

module.exports = { statusOf, statusOfError, statusNames };
