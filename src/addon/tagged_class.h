// Class definition with a type-tag check before every unwrap. Node-API's
// napi_unwrap does not know which class wrapped an object, so a method taken
// from one prototype and called on an instance of another class would
// reinterpret the other object's memory. Every instance is tagged with its
// class in its constructor and every method checks the tag first.
#pragma once

#include <napi.h>

#include <array>
#include <cstdint>

#include "addon/raise_failure.h"
#include "addon/random_bits.h"

namespace addon {

// 128 random bits, drawn once per class when the module is loaded. Fixed
// tags would be shared by a second copy of this module loaded from another
// path (another version, a bundled copy): that copy would accept this one's
// objects and read them with its own layout and its own per-environment
// state. Random tags make every copy refuse every other copy's objects.
inline napi_type_tag drawTypeTag() {
  const std::array<uint64_t, 2> bits = randomBits128();
  return napi_type_tag{bits[0], bits[1]};
}

template <typename T>
inline const napi_type_tag kTypeTagOf = drawTypeTag();

// Tags `object` (the `this` of a constructor) as an instance of T.
template <typename T>
bool tagInstance(Napi::Object object) {
  napi_status status = napi_type_tag_object(object.Env(), object, &kTypeTagOf<T>);
  if (status != napi_ok) {
    raiseFailure(object.Env());
    return false;
  }
  return true;
}

// The native object behind `value` when it is an instance of T; otherwise
// null with an Error pending.
template <typename T>
T* unwrapTagged(Napi::Env env, Napi::Value value) {
  bool matches = false;
  if (!value.IsObject() || napi_check_object_type_tag(env, value, &kTypeTagOf<T>, &matches) != napi_ok || !matches) {
    Napi::Error::New(env, "Invalid argument").ThrowAsJavaScriptException();
    return nullptr;
  }
  return T::Unwrap(value.As<Napi::Object>());
}

template <typename T, Napi::Value (T::*Method)(const Napi::CallbackInfo&)>
napi_value callTagged(napi_env rawEnv, napi_callback_info rawInfo) {
  Napi::CallbackInfo info(rawEnv, rawInfo);
  T* self = unwrapTagged<T>(info.Env(), info.This());
  if (self == nullptr) return nullptr;
  return (self->*Method)(info);
}

// A prototype method (napi_default: read-only, not enumerable, not
// configurable) whose receiver is checked before the member runs.
template <typename T, Napi::Value (T::*Method)(const Napi::CallbackInfo&)>
Napi::ClassPropertyDescriptor<T> method(const char* name) {
  napi_property_descriptor descriptor{};
  descriptor.utf8name = name;
  descriptor.method = &callTagged<T, Method>;
  descriptor.attributes = napi_default;
  return Napi::ClassPropertyDescriptor<T>(descriptor);
}

}  // namespace addon
