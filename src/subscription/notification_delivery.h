// The hand-off traits of a subscription's notification function: what the
// JavaScript thread does with each queued notification. Included by every
// file that instantiates the function.
#pragma once

#include "addon/result_object.h"
#include "subscription/wrapped_subscription.h"
#include "variant/to_js.h"

struct WrappedSubscription::Delivery {
  // JavaScript thread: `this` is the Subscription, the arguments are the
  // batch's result object and the frozen {value, info, type} of the item.
  static inline void deliver(Napi::Env env, Napi::Function callback, Napi::ObjectReference* subscription,
                             std::unique_ptr<PendingNotification> record) {
    Napi::HandleScope scope(env);
    Napi::Object result = addon::makeResultObject(env, record->result);
    if (env.IsExceptionPending()) return;
    orvane::NotifyItem item;
    item.data = std::move(record->data);
    item.info = std::move(record->info);
    Napi::Object notification = addon::toJsNotifyItem(env, item);
    if (env.IsExceptionPending()) return;
    callback.Call(subscription->Value(), {result, notification});
  }

  // Any thread: nobody is left to see the notification.
  static void drop(std::unique_ptr<PendingNotification>) {}
};
