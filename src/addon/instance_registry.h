// The live instances of one wrapped class in one environment: the receiver
// check of a class whose objects are made by the thousand (one per provider
// request). A type tag costs such an object two more private properties and
// a BigInt at construction, more than the rest of it; a registry entry is a
// hash-set insertion. The check is as strict: napi_unwrap gives the pointer
// that any class of any copy of the module wrapped, and only an object this
// class made in this environment, still alive, is in its registry.
// JavaScript thread only.
#pragma once

#include <napi.h>

#include <unordered_set>

namespace addon {

template <typename T>
class InstanceRegistry {
 public:
  void add(const T* instance) { live_.insert(instance); }
  void remove(const T* instance) { live_.erase(instance); }

  // The native object behind `value` when this registry holds it; otherwise
  // null with an Error pending (the message of unwrapTagged).
  T* unwrap(Napi::Env env, Napi::Value value) const {
    void* pointer = nullptr;
    if (!value.IsObject() || napi_unwrap(env, value, &pointer) != napi_ok ||
        live_.find(static_cast<const T*>(pointer)) == live_.end()) {
      Napi::Error::New(env, "Invalid argument").ThrowAsJavaScriptException();
      return nullptr;
    }
    return static_cast<T*>(pointer);
  }

 private:
  std::unordered_set<const T*> live_;
};

}  // namespace addon
