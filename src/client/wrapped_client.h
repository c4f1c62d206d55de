// JavaScript class Client: one middleware client, its node operations (single
// and bulk), JSON conversions and subscriptions. Every member runs on the
// JavaScript thread and makes its middleware call synchronously.
#pragma once

#include <napi.h>

#include <memory>

#include "addon/live_list.h"
#include "addon/module.h"
#include "addon/owner_link.h"
#include "middleware/i_orvane_client.h"
#include "middleware/orvane_system.h"
#include "system/wrapped_orvane_system.h"
#include "variant/request_list_cache.h"

class WrappedSubscription;
class WrappedPipelinedChannel;

class WrappedClient : public Napi::ObjectWrap<WrappedClient> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  // Called from native code only, with two externals: the middleware system
  // and the new middleware client, which this object then owns.
  explicit WrappedClient(const Napi::CallbackInfo& info);
  ~WrappedClient() override;

  // Closes the subscriptions, then deletes the middleware client. Idempotent.
  void close();
  // The system that lists this client, and that it keeps alive; null once the
  // system has let go of it.
  void setSystem(WrappedOrvaneSystem* owner) { owner_.set(owner); }
  // Lists a subscription made on this client, which it then closes with it.
  void adoptSubscription(WrappedSubscription* subscription);
  // A subscription finalised while listed takes itself off the list.
  void forgetSubscription(WrappedSubscription* subscription);
  // The middleware client, null once closed; for subscriptions made here.
  orvane::IOrvaneClient* middlewareClient() const { return disposed_ ? nullptr : client_.get(); }
  // The pipelined channels made from this client: closed before it, and
  // each takes itself off the list when finalised.
  void adoptChannel(WrappedPipelinedChannel* channel);
  void forgetChannel(WrappedPipelinedChannel* channel);
  // The middleware system, null once closed.
  orvane::OrvaneSystem* middlewareSystem() const { return disposed_ ? nullptr : system_; }

 private:
  // Connection control.
  Napi::Value isConnected(const Napi::CallbackInfo& info);
  Napi::Value getConnectionStatus(const Napi::CallbackInfo& info);
  Napi::Value getAuthToken(const Napi::CallbackInfo& info);
  Napi::Value setTimeout(const Napi::CallbackInfo& info);
  Napi::Value ping(const Napi::CallbackInfo& info);
  // Single-node operations.
  Napi::Value read(const Napi::CallbackInfo& info);
  Napi::Value write(const Napi::CallbackInfo& info);
  Napi::Value create(const Napi::CallbackInfo& info);
  Napi::Value remove(const Napi::CallbackInfo& info);
  Napi::Value browse(const Napi::CallbackInfo& info);
  Napi::Value readMetadata(const Napi::CallbackInfo& info);
  // Bulk operations.
  Napi::Value bulkRead(const Napi::CallbackInfo& info);
  Napi::Value bulkWrite(const Napi::CallbackInfo& info);
  Napi::Value bulkCreate(const Napi::CallbackInfo& info);
  Napi::Value bulkRemove(const Napi::CallbackInfo& info);
  Napi::Value bulkBrowse(const Napi::CallbackInfo& info);
  Napi::Value bulkReadMetadata(const Napi::CallbackInfo& info);
  // JSON and flatbuffers conversions.
  Napi::Value readJson(const Napi::CallbackInfo& info);
  Napi::Value writeJson(const Napi::CallbackInfo& info);
  Napi::Value getDataFromFlatbuffers(const Napi::CallbackInfo& info);
  // Subscriptions.
  Napi::Value createSubscription(const Napi::CallbackInfo& info);

  bool disposed_ = false;
  orvane::OrvaneSystem* system_ = nullptr;
  std::unique_ptr<orvane::IOrvaneClient> client_;
  addon::LiveList<WrappedSubscription> subscriptions_;
  addon::LiveList<WrappedPipelinedChannel> channels_;
  // The address-only bulk methods' last request list.
  addon::RequestListCache requestCache_;
  addon::OwnerLink<WrappedOrvaneSystem> owner_;
};
