// The frozen objects handed to JavaScript are built by a few small
// JavaScript functions, compiled once per environment. V8 creates an object
// literal from a shape it has cached and freezes it through a cached
// transition; defining the same properties through Node-API internalises
// each name and changes the object's map once per property, then once more
// to freeze it, which made these objects the largest cost of a bulk result.
// The objects are the same either way: plain objects with the properties in
// the same order, frozen (shallowly). JavaScript thread only.
#pragma once

#include <napi.h>

#include "middleware/ov_result.h"

namespace addon {

class ObjectBuilders {
 public:
  // Compiles the builders; leaves an exception pending if that fails, and
  // every builder then gives an empty value.
  explicit ObjectBuilders(Napi::Env env);
  ObjectBuilders(const ObjectBuilders&) = delete;
  ObjectBuilders& operator=(const ObjectBuilders&) = delete;

  // Frozen {value, text, isGood, isBad}.
  Napi::Value resultObject(Napi::Env env, OvResult code) const;
  // Frozen {value, type}.
  Napi::Value typedValue(Napi::Env env, Napi::Value value, Napi::Value type) const;
  // The frozen array of frozen {value, type, address, timestamp, result},
  // one per entry of `numbers` (bulk_result_slots.h gives its layout), in
  // order. `pieces` holds the values and addresses that numbers cannot
  // carry, in entry order; `texts` the type and code names the slots index;
  // `requested`, when it is an array, the request's address strings.
  Napi::Value bulkResults(Napi::Env env, Napi::Float64Array numbers, Napi::Array pieces, Napi::Array texts,
                          Napi::Value requested) const;
  // The first `length` elements of `addresses`, each read once: the index
  // (a number) of the first that is not a string, `previous` itself when it
  // is an array of exactly those strings (a copy this gave before), or the
  // array [copy of the strings, their text joined by NUL characters or
  // undefined when that would be too long]. Empty with an exception pending
  // when a getter threw.
  Napi::Value addressTexts(Napi::Env env, Napi::Array addresses, uint32_t length, Napi::Value previous) const;
  // Constructs a ProviderNodeResult of `context` with `resultClass`, freezes
  // it and calls `callback` with `this` `provider` and (address, frozen
  // {value, type}, result), or (address, result) without them.
  // Undefined once the callback returned; [result or undefined, error] when
  // the construction or the callback threw. Empty with the exception
  // pending when it cannot be caught (a worker's termination).
  Napi::Value deliverRequest(Napi::Env env, Napi::Function callback, Napi::Object provider, Napi::Function resultClass,
                             Napi::Value context, Napi::Value address, Napi::Value value, Napi::Value type) const;
  Napi::Value deliverRequest(Napi::Env env, Napi::Function callback, Napi::Object provider, Napi::Function resultClass,
                             Napi::Value context, Napi::Value address) const;

 private:
  Napi::Value call(Napi::Env env, const Napi::FunctionReference& builder, std::initializer_list<napi_value> args) const;

  Napi::FunctionReference resultObject_;
  Napi::FunctionReference typedValue_;
  Napi::FunctionReference bulkResults_;
  Napi::FunctionReference addressTexts_;
  Napi::FunctionReference deliverRequest_;
};

}  // namespace addon
