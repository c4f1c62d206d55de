// The JavaScript half of notification delivery: a small function, compiled
// once per environment, that builds the two frozen arguments of each
// subscription callback and calls it, for every notification of one
// hand-off at once. Building them in JavaScript, where V8 optimises the
// object literals, costs a fraction of defining the same properties one
// Node-API call at a time, and one call into JavaScript for the whole
// batch spares a call per entry; the objects are the same (fresh, frozen,
// the properties in the same order).
//
//   caller(callback, subscription, count, codes, texts, values, infos, kinds)
//
// Entry i: `codes` (Uint32Array) its result code, `texts` its name where
// the code is not OV_OK, `values` and `infos` its value and info, `kinds`
// (Uint16Array) its type times four plus 1, or plus 2 when the info is the
// bytes of a table as a Latin-1 string, which becomes a fresh Uint8Array;
// 0 skips an entry that could not be converted. Thread: JavaScript only.
#pragma once

#include <napi.h>

namespace addon {
class Module;
}

// The caller of this environment, compiled on first use; empty with an
// exception pending when the compilation fails.
Napi::Function notificationCaller(Napi::Env env, addon::Module& module);
