// JavaScript class OrvaneSystem: owns one middleware system and creates the
// clients and providers that talk through it.
#pragma once

#include <napi.h>

#include <memory>
#include <string>

#include "addon/live_list.h"
#include "addon/module.h"
#include "middleware/orvane_system.h"

class WrappedClient;
class WrappedProvider;

class WrappedOrvaneSystem : public Napi::ObjectWrap<WrappedOrvaneSystem> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  explicit WrappedOrvaneSystem(const Napi::CallbackInfo& info);
  ~WrappedOrvaneSystem() override;

  // A child that is finalised while listed takes itself off the list, so
  // that stop() never reaches a destroyed child.
  void forgetClient(WrappedClient* client);
  void forgetProvider(WrappedProvider* provider);

  // Closes every listed child, then destroys the middleware system, so
  // that no child can use a middleware object after its system is gone.
  // Idempotent; run by the destructor and by the environment's cleanup hook.
  void close();

 private:
  Napi::Value start(const Napi::CallbackInfo& info);
  Napi::Value stop(const Napi::CallbackInfo& info);
  Napi::Value getIpcPath(const Napi::CallbackInfo& info);
  Napi::Value isStarted(const Napi::CallbackInfo& info);
  Napi::Value createClient(const Napi::CallbackInfo& info);
  Napi::Value createProvider(const Napi::CallbackInfo& info);

  void closeChildren();

  bool started_ = false;
  std::string ipcPath_;
  std::unique_ptr<orvane::OrvaneSystem> system_;
  addon::LiveList<WrappedClient> clients_;
  addon::LiveList<WrappedProvider> providers_;
  addon::Module* module_ = nullptr;
};
