// The hand-off traits of a subscription's notification function: what the
// JavaScript thread does with each queued notification. Included by every
// file that instantiates the function.
#pragma once

#include <memory>
#include <vector>

#include "addon/module.h"
#include "addon/result_code_name.h"
#include "subscription/notification_caller.h"
#include "subscription/wrapped_subscription.h"
#include "variant/to_js.h"

struct WrappedSubscription::Delivery {
  // JavaScript thread: `this` is the Subscription, the arguments of each
  // call the record's result object and the frozen {value, info, type} of
  // its item, built by the notification caller, one call per record in
  // queue order. A record that cannot be converted is skipped with its
  // exception handed to the process's uncaught-exception handling; a
  // failure of the batch's own arrays leaves its exception pending, which
  // the hand-off raises.
  static inline void deliverAll(Napi::Env env, Napi::Function callback, Napi::ObjectReference* subscription,
                                std::vector<std::unique_ptr<PendingNotification>>& records) {
    Napi::HandleScope scope(env);
    Napi::Function caller = notificationCaller(env, addon::Module::of(env));
    if (caller.IsEmpty()) return;
    const size_t count = records.size();
    Napi::Uint32Array codes = Napi::Uint32Array::New(env, count);
    Napi::Uint16Array kinds = Napi::Uint16Array::New(env, count);
    Napi::Array texts = Napi::Array::New(env, count);
    Napi::Array values = Napi::Array::New(env, count);
    Napi::Array infos = Napi::Array::New(env, count);
    if (env.IsExceptionPending()) return;
    for (size_t i = 0; i < count; ++i) {
      const PendingNotification& record = *records[i];
      kinds[i] = 0;
      if (!convert(env, record, i, codes, texts, values, infos)) {
        raiseConversionFailure(env);
        continue;
      }
      const bool infoIsBytes = record.info.type() == orvane::VariantType::Flatbuffers;
      kinds[i] = static_cast<uint16_t>((static_cast<int32_t>(record.data.type()) << 2) | (infoIsBytes ? 2 : 1));
    }
    caller.Call({callback, subscription->Value(), Napi::Number::New(env, static_cast<double>(count)), codes, texts,
                 values, infos, kinds});
  }

  // Any thread: nobody is left to see the notification.
  static void drop(std::unique_ptr<PendingNotification>) {}

 private:
  static inline bool convert(Napi::Env env, const PendingNotification& record, size_t i, Napi::Uint32Array& codes,
                             Napi::Array& texts, Napi::Array& values, Napi::Array& infos) {
    const uint32_t index = static_cast<uint32_t>(i);
    const orvane::Variant& info = record.info;
    napi_value infoValue = nullptr;
    if (info.type() == orvane::VariantType::Flatbuffers) {
      const size_t size = static_cast<size_t>(info.byteSize());
      const char* bytes = size == 0 ? "" : static_cast<const char*>(info.data());
      if (napi_create_string_latin1(env, bytes, size, &infoValue) != napi_ok) return false;
    } else {
      infoValue = addon::toJsValue(env, info);
    }
    Napi::Value value = addon::toJsValue(env, record.data);
    if (env.IsExceptionPending() || infoValue == nullptr || value.IsEmpty()) return false;
    const OvResult code = record.result;
    codes[i] = static_cast<uint32_t>(code);
    if (code != OV_OK && !texts.Set(index, Napi::String::New(env, addon::resultCodeName(code)))) return false;
    return values.Set(index, value) && infos.Set(index, Napi::Value(env, infoValue));
  }

  static inline void raiseConversionFailure(Napi::Env env) {
    if (!env.IsExceptionPending()) return;
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_fatal_exception(env, exception);
  }
};
