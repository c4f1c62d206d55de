// JavaScript class Provider: one middleware provider, the nodes and types it
// registers, and the events it publishes.
#pragma once

#include <napi.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "addon/module.h"
#include "addon/owner_link.h"
#include "middleware/i_orvane_provider.h"
#include "middleware/orvane_system.h"
#include "provider/provider_requests.h"
#include "system/wrapped_orvane_system.h"

class ProviderNode;

class WrappedProvider : public Napi::ObjectWrap<WrappedProvider> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  // Called from native code only, with two externals: the middleware system
  // and the new middleware provider, which this object then owns.
  explicit WrappedProvider(const Napi::CallbackInfo& info);
  ~WrappedProvider() override;

  // Stops and deletes the middleware provider, then closes and destroys the
  // nodes. Idempotent.
  void close();
  // The system that lists this provider, and that it keeps alive; null once the
  // system has let go of it.
  void setSystem(WrappedOrvaneSystem* owner) { owner_.set(owner); }

 private:
  Napi::Value isConnected(const Napi::CallbackInfo& info);
  Napi::Value getAuthToken(const Napi::CallbackInfo& info);
  Napi::Value publishEvent(const Napi::CallbackInfo& info);
  Napi::Value getRegisteredNodePaths(const Napi::CallbackInfo& info);
  Napi::Value getRejectedNodePaths(const Napi::CallbackInfo& info);
  Napi::Value getRegisteredType(const Napi::CallbackInfo& info);
  Napi::Value registerType(const Napi::CallbackInfo& info);
  Napi::Value registerTypeVariant(const Napi::CallbackInfo& info);
  Napi::Value unregisterType(const Napi::CallbackInfo& info);
  Napi::Value registerNode(const Napi::CallbackInfo& info);
  Napi::Value unregisterNode(const Napi::CallbackInfo& info);
  Napi::Value start(const Napi::CallbackInfo& info);
  Napi::Value stop(const Napi::CallbackInfo& info);

  // A started provider with nodes serves requests the script cannot see
  // coming, as an open server does, so it keeps itself (and its process)
  // alive while it is dropped. Otherwise nothing could start it once the
  // script has dropped it, and it is collected like any object, its nodes
  // with it. Called after each change of either.
  void keepWhileServing();

  bool disposed_ = false;
  bool started_ = false;
  bool keptAlive_ = false;  // holds a reference to its own object
  orvane::OrvaneSystem* system_ = nullptr;
  std::unique_ptr<orvane::IOrvaneProvider> provider_;
  ProviderRequests requests_;  // outlives the nodes, which leave it as they close
  // The callbacks of the last registration, shared with the next one that
  // gives the same functions; weak, so that they live only with their nodes
  // (a callback may hold its provider).
  std::weak_ptr<const NodeCallbacks> lastCallbacks_;
  unsigned lastSlots_ = 0;
  std::unordered_map<std::string, std::unique_ptr<ProviderNode>> nodes_;
  addon::OwnerLink<WrappedOrvaneSystem> owner_;
};
