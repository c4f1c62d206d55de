// What every failed Node-API call does: leave an exception pending for the
// member to report, where the environment can still take one. While a
// worker is being terminated Node-API refuses every call that could run
// JavaScript, throwing included; node-addon-api's Error::New then aborts
// the process, so failures are raised through these plain calls only.
#pragma once

#include <node_api.h>

namespace addon {

// After a failed Node-API call: an Error (a TypeError for a value of the
// wrong kind) with Node-API's own message, or "Error in native callback"
// when it gives none. Nothing when an exception is pending already, which
// then reaches the script as it is, or when the environment can take none.
void raiseFailure(napi_env env);

// Throws `error` unless an exception is pending already or the environment
// can take none.
void raise(napi_env env, napi_value error);

// True while an exception is pending; false too when Node-API cannot say.
bool exceptionPending(napi_env env);

// After a call into JavaScript from the event loop (not from a JavaScript
// caller): an exception it left pending goes to the process's
// uncaught-exception handling, as a throw from any other callback would.
// Plain Node-API calls, because the value may be the termination of a
// worker, which node-addon-api's Error cannot hold; Node-API then refuses
// the fatal exception and the termination goes on.
void raisePendingAsFatal(napi_env env);

}  // namespace addon
