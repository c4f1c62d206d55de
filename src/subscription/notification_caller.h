// The JavaScript half of notification delivery: a small function, compiled
// once per environment, that builds the two frozen arguments of a
// subscription callback and calls it. Building them in JavaScript, where V8
// optimises the object literals, costs a fraction of defining the same
// properties one Node-API call at a time; the objects are the same (fresh,
// frozen, the properties in the same order).
//
//   caller(callback, subscription, code, text, value, info, infoIsBytes, type)
//
// `text` is undefined for "OV_OK"; `info` is the value of the info, or
// with `infoIsBytes` its bytes as a Latin-1 string, which becomes a fresh
// Uint8Array. Thread: JavaScript only.
#pragma once

#include <napi.h>

namespace addon {
class Module;
}

// The caller of this environment, compiled on first use; empty with an
// exception pending when the compilation fails.
Napi::Function notificationCaller(Napi::Env env, addon::Module& module);
