// The hand-off traits of a subscription's notification function: what the
// JavaScript thread does with each queued notification. Included by every
// file that instantiates the function.
#pragma once

#include "addon/module.h"
#include "addon/result_code_name.h"
#include "subscription/notification_caller.h"
#include "subscription/wrapped_subscription.h"
#include "variant/to_js.h"

struct WrappedSubscription::Delivery {
  // JavaScript thread: `this` is the Subscription, the arguments are the
  // batch's result object and the frozen {value, info, type} of the item,
  // built by the notification caller. A failure leaves its exception
  // pending, which the hand-off raises.
  static inline void deliver(Napi::Env env, Napi::Function callback, Napi::ObjectReference* subscription,
                             std::unique_ptr<PendingNotification> record) {
    Napi::HandleScope scope(env);
    Napi::Function caller = notificationCaller(env, addon::Module::of(env));
    if (caller.IsEmpty()) return;
    const orvane::Variant& info = record->info;
    const bool infoIsBytes = info.type() == orvane::VariantType::Flatbuffers;
    napi_value infoValue = nullptr;
    if (infoIsBytes) {
      const size_t size = static_cast<size_t>(info.byteSize());
      const char* bytes = size == 0 ? "" : static_cast<const char*>(info.data());
      if (napi_create_string_latin1(env, bytes, size, &infoValue) != napi_ok) return;
    } else {
      infoValue = addon::toJsValue(env, info);
    }
    Napi::Value value = addon::toJsValue(env, record->data);
    if (env.IsExceptionPending()) return;
    const OvResult code = record->result;
    napi_value text = code == OV_OK ? env.Undefined() : Napi::String::New(env, addon::resultCodeName(code));
    caller.Call({callback, subscription->Value(), Napi::Number::New(env, static_cast<uint32_t>(code)), text, value,
                 infoValue, Napi::Boolean::New(env, infoIsBytes),
                 Napi::Number::New(env, static_cast<int32_t>(record->data.type()))});
  }

  // Any thread: nobody is left to see the notification.
  static void drop(std::unique_ptr<PendingNotification>) {}
};
