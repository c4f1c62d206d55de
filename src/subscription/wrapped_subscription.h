// JavaScript class Subscription: a set of subscribed node addresses whose
// notifications reach a JavaScript callback.
#pragma once

#include <napi.h>

#include <atomic>
#include <memory>
#include <string>

#include "addon/module.h"
#include "middleware/i_orvane_client.h"

class WrappedClient;

class WrappedSubscription : public Napi::ObjectWrap<WrappedSubscription> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  explicit WrappedSubscription(const Napi::CallbackInfo& info);
  ~WrappedSubscription() override;

  // Ends the middleware subscription and releases the notification function.
  // Idempotent.
  void close();
  // The client that lists this subscription; null once it has let go of it.
  void setOwner(WrappedClient* owner) { owner_ = owner; }

 private:
  Napi::Value getId(const Napi::CallbackInfo& info);
  Napi::Value subscribe(const Napi::CallbackInfo& info);
  Napi::Value subscribeMulti(const Napi::CallbackInfo& info);
  Napi::Value modify(const Napi::CallbackInfo& info);
  Napi::Value unsubscribe(const Napi::CallbackInfo& info);
  Napi::Value unsubscribeMulti(const Napi::CallbackInfo& info);
  Napi::Value unsubscribeAll(const Napi::CallbackInfo& info);

  bool disposed_ = false;
  orvane::IOrvaneClient* client_ = nullptr;
  std::string id_;
  WrappedClient* owner_ = nullptr;
};
