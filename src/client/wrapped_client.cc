// Client: registration, construction, teardown and connection control. The
// node operations are in client_node_operations.cc, the bulk operations in
// client_bulk_operations.cc, the JSON and flatbuffers conversions in
// client_json_operations.cc and createSubscription in
// client_subscription_operations.cc.
#include "client/wrapped_client.h"

#include <string>

#include "addon/call.h"
#include "addon/result_object.h"
#include "addon/tagged_class.h"
#include "addon/timeout_value.h"
#include "client/timeout_setting.h"
#include "pipeline/wrapped_pipelined_channel.h"
#include "subscription/wrapped_subscription.h"
#include "system/wrapped_orvane_system.h"

// Registers the JavaScript class and carries each instance from construction through its
// connection calls to teardown. The constructor takes over the middleware client, and the methods
// here forward to it. Each method chains its checks with ||, so the first one that fails ends the
// call through call.finish() before client_ is touched. They share disposed_ with close(), which
// sets it before releasing client_, so the live check has to come before any use of that pointer.
void WrappedClient::Initialize(Napi::Env env, Napi::Object exports, addon::Module& module) {
  using addon::method;
  Napi::Function constructor =
      DefineClass(env, "Client",
                  {
                      method<WrappedClient, &WrappedClient::isConnected>("isConnected"),
                      method<WrappedClient, &WrappedClient::getConnectionStatus>("getConnectionStatus"),
                      method<WrappedClient, &WrappedClient::getAuthToken>("getAuthToken"),
                      method<WrappedClient, &WrappedClient::setTimeout>("setTimeout"),
                      method<WrappedClient, &WrappedClient::ping>("ping"),
                      method<WrappedClient, &WrappedClient::getDataFromFlatbuffers>("getDataFromFlatbuffers"),
                      method<WrappedClient, &WrappedClient::browse>("browse"),
                      method<WrappedClient, &WrappedClient::bulkBrowse>("bulkBrowse"),
                      method<WrappedClient, &WrappedClient::write>("write"),
                      method<WrappedClient, &WrappedClient::bulkWrite>("bulkWrite"),
                      method<WrappedClient, &WrappedClient::writeJson>("writeJson"),
                      method<WrappedClient, &WrappedClient::read>("read"),
                      method<WrappedClient, &WrappedClient::bulkRead>("bulkRead"),
                      method<WrappedClient, &WrappedClient::readJson>("readJson"),
                      method<WrappedClient, &WrappedClient::readMetadata>("readMetadata"),
                      method<WrappedClient, &WrappedClient::bulkReadMetadata>("bulkReadMetadata"),
                      method<WrappedClient, &WrappedClient::create>("create"),
                      method<WrappedClient, &WrappedClient::bulkCreate>("bulkCreate"),
                      method<WrappedClient, &WrappedClient::remove>("remove"),
                      method<WrappedClient, &WrappedClient::bulkRemove>("bulkRemove"),
                      method<WrappedClient, &WrappedClient::createSubscription>("createSubscription"),
                  });
  // With an exception pending, further N-API calls would fail, so nothing is stored or exported
  // and the exception stays pending for the caller.
  if (env.IsExceptionPending()) return;
  // The persistent reference keeps the constructor alive after this handle scope ends.
  module.clientConstructor = Napi::Persistent(constructor);
  exports.Set("Client", constructor);
}

WrappedClient::WrappedClient(const Napi::CallbackInfo& info) : Napi::ObjectWrap<WrappedClient>(info) {
  if (!addon::tagInstance<WrappedClient>(info.This().As<Napi::Object>())) return;
  addon::Call call(info, addon::Channel::Throw);
  void* system = nullptr;
  void* client = nullptr;
  if (!call.count({2}) || !call.external(0, "OrvaneSystem", system) || !call.external(1, "Client", client)) {
    call.finish();
    return;
  }
  // Reached only when all checks have passed, so a refused construction takes no ownership of the
  // client. The casts from void* do no conversion: each external must have been made from exactly
  // this pointer type.
  system_ = static_cast<orvane::OrvaneSystem*>(system);
  client_.reset(static_cast<orvane::IOrvaneClient*>(client));
}

WrappedClient::~WrappedClient() {
  // Runs while the members still exist, because closing uses the subscription list and client_.
  // After an earlier close() it does nothing.
  close();
  if (owner_.get() != nullptr) owner_.get()->forgetClient(this);
}

void WrappedClient::close() {
  if (disposed_) return;
  disposed_ = true;
  if (client_ == nullptr) return;
  for (WrappedPipelinedChannel* channel : channels_.takeAllNewestFirst()) {
    channel->setOwner(nullptr);
    channel->close();
  }
  for (WrappedSubscription* subscription : subscriptions_.takeAllNewestFirst()) {
    subscription->close();
    subscription->setOwner(nullptr);
  }
  // The subscriptions above have ended before the middleware client goes.
  client_.reset();
  system_ = nullptr;
}

void WrappedClient::adoptSubscription(WrappedSubscription* subscription) {
  subscriptions_.add(subscription);
  subscription->setOwner(this);
}

void WrappedClient::forgetSubscription(WrappedSubscription* subscription) { subscriptions_.remove(subscription); }

void WrappedClient::adoptChannel(WrappedPipelinedChannel* channel) {
  channels_.add(channel);
  channel->setOwner(this);
}

void WrappedClient::forgetChannel(WrappedPipelinedChannel* channel) { channels_.remove(channel); }

Napi::Value WrappedClient::isConnected(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  return call.result(Napi::Boolean::New(info.Env(), client_->isConnected()));
}

Napi::Value WrappedClient::getConnectionStatus(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  // A bad status is the answer here, not a failure.
  return call.result(addon::makeResultObject(info.Env(), client_->getConnectionStatus()));
}

Napi::Value WrappedClient::getAuthToken(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  const std::string token = client_->getAuthToken();
  // Passing the size keeps the whole token even if it contains a zero byte.
  return call.result(Napi::String::New(info.Env(), token.data(), token.size()));
}

Napi::Value WrappedClient::setTimeout(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  std::string settingName;
  if (!call.count({2}) || !call.string(0, "timeoutSetting", settingName)) return call.finish();
  const addon::TimeoutSettingName* setting = addon::findTimeoutSetting(settingName);
  uint32_t value = 0;
  if (!call.valid(setting != nullptr, "timeoutSetting") || !addon::readTimeoutValue(call, 1, "value", value) ||
      !call.live(disposed_)) {
    return call.finish();
  }
  const OvResult code = client_->setTimeout(setting->setting, value);
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedClient::ping(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  // Blocks the JavaScript thread until the answer arrives or the request times out.
  const OvResult code = client_->pingSync();
  if (!call.succeeded(code)) return call.finish();
  // The code is passed on because zero is not the only good one; OV_OK_NO_CONTENT, for example, is
  // 1.
  return call.result(addon::makeResultObject(info.Env(), code));
}
