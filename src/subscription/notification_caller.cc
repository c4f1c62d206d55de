#include "subscription/notification_caller.h"

#include "addon/module.h"
#include "addon/raise_failure.h"
#include "variant/variant.h"

namespace {

// Reflect.apply and Object.freeze are taken when the caller is made, so a
// script that replaces them later does not change how callbacks are called.
// A callback's exception goes to the process's uncaught-exception handling
// before the next entry is delivered, as if each entry had its own call.
constexpr const char* kSource = R"js(
(function (apply, freeze, typeNames, raise) {
  'use strict';
  return function deliverNotifications(callback, subscription, count, codes, texts, values, infos, kinds) {
    for (let i = 0; i < count; ++i) {
      const kind = kinds[i];
      if (kind === 0) continue;
      let info = infos[i];
      if ((kind & 3) === 2) {
        const bytes = new Uint8Array(info.length);
        for (let j = 0; j < info.length; ++j) bytes[j] = info.charCodeAt(j);
        info = bytes;
      }
      const code = codes[i];
      const good = code < 0x80000000;
      const result = freeze({ value: code, text: code === 0 ? 'OV_OK' : texts[i], isGood: good, isBad: !good });
      const item = freeze({ value: values[i], info, type: typeNames[kind >> 2] });
      try {
        apply(callback, subscription, [result, item]);
      } catch (error) {
        raise(error);
      }
    }
  };
})
)js";

// A plain Node-API call: the value may be the termination of a worker,
// which Node-API then refuses, and the termination goes on.
napi_value raiseUncaught(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value error = nullptr;
  if (napi_get_cb_info(env, info, &argc, &error, nullptr, nullptr) == napi_ok && argc == 1) {
    napi_fatal_exception(env, error);
  }
  return nullptr;
}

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
  napi_value raise = nullptr;
  if (napi_create_function(env, "raiseUncaught", NAPI_AUTO_LENGTH, raiseUncaught, nullptr, &raise) != napi_ok) {
    addon::raiseFailure(env);
    return Napi::Function();
  }
  Napi::Value caller = Napi::Function(env, factory)
                           .Call({reflect.Get("apply"), object.Get("freeze"), typeNames, Napi::Value(env, raise)});
  if (env.IsExceptionPending() || !caller.IsFunction()) return Napi::Function();
  module.notificationCaller = Napi::Persistent(caller.As<Napi::Function>());
  return caller.As<Napi::Function>();
}
