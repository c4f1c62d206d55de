// JavaScript class ProviderNodeResult: answers one forwarded node request,
// exactly once.
#pragma once

#include <napi.h>

#include <memory>

#include "addon/module.h"
#include "provider/response_callback_context.h"

class WrappedProviderNodeResult : public Napi::ObjectWrap<WrappedProviderNodeResult> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  // Called from native code only, with an external holding the delivery's
  // pointer to the request's context, which this object then takes.
  explicit WrappedProviderNodeResult(const Napi::CallbackInfo& info);
  // A result dropped without an answer answers OV_FAILED, so that no client
  // waits for a request that JavaScript forgot.
  ~WrappedProviderNodeResult() override;

  // Answers OV_FAILED unless answered already; a later setResult is then
  // ignored as a second answer. For a callback that threw.
  void failUnanswered() { answer(OV_FAILED, nullptr); }

  // The native object of a live ProviderNodeResult; otherwise null with an
  // Error pending.
  static WrappedProviderNodeResult* unwrapChecked(Napi::Env env, Napi::Value value);

 private:
  // setResult with its receiver checked against the registry of live
  // results (instance_registry.h) instead of a type tag.
  static napi_value callSetResult(napi_env rawEnv, napi_callback_info rawInfo);
  Napi::Value setResult(const Napi::CallbackInfo& info);
  // Answers once; later calls do nothing.
  void answer(OvResult code, const orvane::Variant* data);

  addon::InstanceRegistry<WrappedProviderNodeResult>* registry_;
  bool answered_ = false;
  std::unique_ptr<ResponseCallbackContext> context_;
};
