#include "subscription/notification_caller.h"

#include "addon/module.h"
#include "addon/raise_failure.h"
#include "variant/variant.h"

namespace {

// Reflect.apply and Object.freeze are taken when the caller is made, so a
// script that replaces them later does not change how callbacks are called.
constexpr const char* kSource = R"js(
(function (apply, freeze, typeNames) {
  'use strict';
  return function deliverNotification(callback, subscription, code, text, value, info, infoIsBytes, type) {
    if (infoIsBytes) {
      const bytes = new Uint8Array(info.length);
      for (let i = 0; i < info.length; ++i) bytes[i] = info.charCodeAt(i);
      info = bytes;
    }
    const good = code < 0x80000000;
    const result = freeze({ value: code, text: text === undefined ? 'OV_OK' : text, isGood: good, isBad: !good });
    return apply(callback, subscription, [result, freeze({ value, info, type: typeNames[type] })]);
  };
})
)js";

}  // namespace

Napi::Function notificationCaller(Napi::Env env, addon::Module& module) {
  if (!module.notificationCaller.IsEmpty()) return module.notificationCaller.Value();
  napi_value script = nullptr;
  napi_value factory = nullptr;
  if (napi_create_string_utf8(env, kSource, NAPI_AUTO_LENGTH, &script) != napi_ok ||
      napi_run_script(env, script, &factory) != napi_ok) {
    addon::raiseFailure(env);
    return Napi::Function();
  }
  Napi::Array typeNames = Napi::Array::New(env, orvane::kVariantTypeCount);
  for (int32_t i = 0; i < orvane::kVariantTypeCount; ++i) {
    typeNames.Set(static_cast<uint32_t>(i),
                  Napi::String::New(env, orvane::variantTypeName(static_cast<orvane::VariantType>(i))));
  }
  Napi::Object reflect = env.Global().Get("Reflect").As<Napi::Object>();
  Napi::Object object = env.Global().Get("Object").As<Napi::Object>();
  Napi::Value caller = Napi::Function(env, factory).Call({reflect.Get("apply"), object.Get("freeze"), typeNames});
  if (env.IsExceptionPending() || !caller.IsFunction()) return Napi::Function();
  module.notificationCaller = Napi::Persistent(caller.As<Napi::Function>());
  return caller.As<Napi::Function>();
}
