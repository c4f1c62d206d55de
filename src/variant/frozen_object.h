// Plain objects handed to JavaScript as results: ordinary data properties,
// created in the given order with one Node-API call, then frozen (shallow).
#pragma once

#include <napi.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace addon {

struct FrozenProperty {
  const char* name;
  Napi::Value value;
};

// The largest result object has five properties.
inline constexpr size_t kMaxFrozenProperties = 8;

inline Napi::Object frozenObject(Napi::Env env, std::initializer_list<FrozenProperty> properties) {
  Napi::Object object = Napi::Object::New(env);
  std::array<napi_property_descriptor, kMaxFrozenProperties> descriptors{};
  size_t count = 0;
  for (const FrozenProperty& property : properties) {
    if (count == descriptors.size()) break;
    napi_property_descriptor& descriptor = descriptors[count++];
    descriptor.utf8name = property.name;
    // A piece whose conversion failed (its exception is pending) is left
    // undefined so that the object keeps its shape.
    descriptor.value = property.value.IsEmpty() ? env.Undefined() : property.value;
    descriptor.attributes = napi_default_jsproperty;
  }
  if (napi_define_properties(env, object, count, descriptors.data()) != napi_ok ||
      napi_object_freeze(env, object) != napi_ok) {
    if (!env.IsExceptionPending()) Napi::Error::New(env).ThrowAsJavaScriptException();
  }
  return object;
}

}  // namespace addon
