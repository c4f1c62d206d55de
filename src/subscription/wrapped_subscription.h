// JavaScript class Subscription: a set of subscribed node addresses whose
// notifications reach a JavaScript callback. Methods, close and delivery run
// on the JavaScript thread; the notify callback runs on middleware threads
// and only queues records (subscription_delivery.cc).
#pragma once

#include <napi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addon/hand_off.h"
#include "addon/module.h"
#include "addon/owner_link.h"
#include "middleware/i_orvane_client.h"

class WrappedClient;

// One notification on its way to JavaScript: deep copies, so nothing is
// shared with the middleware's list once the notify callback has returned.
struct PendingNotification {
  orvane::Variant data;
  orvane::Variant info;
  OvResult result = OV_OK;
};

class WrappedSubscription : public Napi::ObjectWrap<WrappedSubscription> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  explicit WrappedSubscription(const Napi::CallbackInfo& info);
  ~WrappedSubscription() override;

  // Ends the middleware subscription and releases the notification function.
  // Idempotent.
  void close();
  // The same, with the code of the middleware's unsubscribeAllSync (or
  // OV_FAILED when the release failed); OV_OK when already closed.
  OvResult closeAndReport();
  // The client that lists this subscription; null once it has let go of it.
  // JavaScript thread only.
  void setOwner(WrappedClient* owner);
  // Constructed with Module::deferSubscriptionCreation: makes the
  // middleware subscription on a thread of its own, which calls
  // `done(code)` when the broker has answered. Close waits for that thread.
  void startCreation(std::function<void(OvResult)> done);

  struct Delivery;  // hand-off traits, defined in subscription_delivery.cc
  using Function = addon::HandOff<Napi::ObjectReference, PendingNotification, Delivery>;

 private:
  Napi::Value getId(const Napi::CallbackInfo& info);
  Napi::Value subscribe(const Napi::CallbackInfo& info);
  Napi::Value subscribeMulti(const Napi::CallbackInfo& info);
  Napi::Value modify(const Napi::CallbackInfo& info);
  Napi::Value unsubscribe(const Napi::CallbackInfo& info);
  Napi::Value unsubscribeMulti(const Napi::CallbackInfo& info);
  Napi::Value unsubscribeAll(const Napi::CallbackInfo& info);

  // subscribe and unsubscribe: one address.
  Napi::Value single(const Napi::CallbackInfo& info, bool subscribing);
  // subscribeMulti, unsubscribeMulti, modify: a list of addresses.
  enum class ListOperation { Subscribe, Unsubscribe, Modify };
  Napi::Value list(const Napi::CallbackInfo& info, ListOperation operation);

  // The NotifyCallback handed to the middleware; captures only `this`.
  orvane::NotifyCallback callback();
  // JavaScript thread: creates the notification function with `self` as the
  // callback's `this`; false with an Error pending when Node-API refuses.
  bool openNotifyFunction(Napi::Env env, Napi::Function callback, Napi::Object self);
  // Middleware threads: copies each item into a record and queues it.
  void notify(OvResult result, const std::vector<orvane::NotifyItem>& items);

  bool disposed_ = false;
  orvane::IOrvaneClient* client_ = nullptr;
  std::string id_;
  // Read by middleware threads; set after createSubscriptionSync, cleared by
  // close once unsubscribeAllSync has returned.
  std::atomic<Function*> notifyFunction_{nullptr};
  std::unique_ptr<Function> ownedFunction_;
  // Only a subscription that this object created is ended by its close: a
  // construction that failed earlier must not end one that another object
  // holds under the same identifier.
  bool created_ = false;
  // A deferred creation: its properties, and its thread, which alone
  // writes created_ until it is joined.
  orvane::Variant deferredProperties_;
  std::thread creator_;
  // While open, the subscription holds its client's object: a script that
  // keeps only the subscription (or nothing, its callback being what it
  // cares about) must not lose the client to the collector. Close lets go
  // of the object; the client is still told of the subscription's end.
  addon::OwnerLink<WrappedClient> owner_;
};
