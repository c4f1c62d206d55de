#include "provider/wrapped_provider.h"

#include <utility>

#include "addon/call.h"
#include "addon/result_object.h"
#include "addon/tagged_class.h"
#include "addon/timeout_value.h"
#include "middleware/c_api.h"
#include "provider/provider_node.h"
#include "system/wrapped_orvane_system.h"
#include "variant/from_js.h"
#include "variant/to_js.h"

namespace {

constexpr const char* kEventInfoPrefix = "argument 'eventInfoFlatbuffers' invalid: ";

// The end of every method that answers with the middleware's code alone.
Napi::Value settle(addon::Call& call, OvResult code) {
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(call.env(), code));
}

}  // namespace

void WrappedProvider::Initialize(Napi::Env env, Napi::Object exports, addon::Module& module) {
  Napi::Function constructor = DefineClass(
      env, "Provider",
      {
          addon::method<WrappedProvider, &WrappedProvider::isConnected>("isConnected"),
          addon::method<WrappedProvider, &WrappedProvider::getAuthToken>("getAuthToken"),
          addon::method<WrappedProvider, &WrappedProvider::publishEvent>("publishEvent"),
          addon::method<WrappedProvider, &WrappedProvider::getRegisteredNodePaths>("getRegisteredNodePaths"),
          addon::method<WrappedProvider, &WrappedProvider::getRejectedNodePaths>("getRejectedNodePaths"),
          addon::method<WrappedProvider, &WrappedProvider::getRegisteredType>("getRegisteredType"),
          addon::method<WrappedProvider, &WrappedProvider::registerType>("registerType"),
          addon::method<WrappedProvider, &WrappedProvider::registerTypeVariant>("registerTypeVariant"),
          addon::method<WrappedProvider, &WrappedProvider::unregisterType>("unregisterType"),
          addon::method<WrappedProvider, &WrappedProvider::registerNode>("registerNode"),
          addon::method<WrappedProvider, &WrappedProvider::unregisterNode>("unregisterNode"),
          addon::method<WrappedProvider, &WrappedProvider::start>("start"),
          addon::method<WrappedProvider, &WrappedProvider::stop>("stop"),
      });
  module.providerConstructor = Napi::Persistent(constructor);
  exports.Set("Provider", constructor);
}

// Takes the middleware provider only as its last step: a construction that
// fails leaves it with the caller, which deletes it.
WrappedProvider::WrappedProvider(const Napi::CallbackInfo& info) : Napi::ObjectWrap<WrappedProvider>(info) {
  if (!addon::tagInstance<WrappedProvider>(info.This().As<Napi::Object>())) return;
  addon::Call call(info, addon::Channel::Throw);
  void* system = nullptr;
  void* provider = nullptr;
  if (!call.count({2}) || !call.external(0, "OrvaneSystem", system) || !call.external(1, "Provider", provider)) return;
  system_ = static_cast<orvane::OrvaneSystem*>(system);
  provider_.reset(static_cast<orvane::IOrvaneProvider*>(provider));
}

WrappedProvider::~WrappedProvider() {
  keptAlive_ = false;  // the reference goes with the object
  close();
  if (owner_.get() != nullptr) owner_.get()->forgetProvider(this);
}

// The middleware provider is stopped and deleted before the nodes go, so
// that it never holds a pointer to a destroyed node, not even while it is
// being torn down.
void WrappedProvider::close() {
  if (disposed_) return;
  disposed_ = true;
  if (provider_ != nullptr) {
    provider_->stop();
    provider_.reset();
    for (auto& entry : nodes_) entry.second->close();
    nodes_.clear();
  }
  started_ = false;
  keepWhileServing();
}

void WrappedProvider::keepWhileServing() {
  const bool serving = !disposed_ && started_ && !nodes_.empty();
  if (serving == keptAlive_) return;
  keptAlive_ = serving;
  if (serving) {
    Ref();
  } else {
    Unref();
  }
}

Napi::Value WrappedProvider::isConnected(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  return call.result(Napi::Boolean::New(call.env(), provider_->isConnected()));
}

Napi::Value WrappedProvider::getAuthToken(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  orvane::Variant token;
  if (!call.succeeded(token.assign(provider_->getAuthToken()))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(call.env()).builders, call.env(), token));
}

Napi::Value WrappedProvider::publishEvent(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  orvane::Variant eventInfo;
  orvane::Variant data;
  std::string typeName;
  if (!call.count({2, 3}) || !call.buffer(0, "eventInfoFlatbuffers") ||
      !call.converted(addon::fromJsValue(call.env(), info[0], orvane::VariantType::Flatbuffers, eventInfo),
                      kEventInfoPrefix) ||
      (call.argc() == 3 && !call.string(2, "data", typeName)) ||
      !call.converted(addon::fromJsValue(call.env(), info[1], orvane::variantTypeFromName(typeName), data),
                      kEventInfoPrefix) ||
      !call.live(disposed_))
    return call.finish();
  return settle(call, provider_->publishEvent(data, eventInfo));
}

Napi::Value WrappedProvider::getRegisteredNodePaths(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  orvane::Variant paths;
  if (!call.succeeded(provider_->getRegisteredNodePaths(paths))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(call.env()).builders, call.env(), paths));
}

Napi::Value WrappedProvider::getRejectedNodePaths(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  orvane::Variant paths;
  if (!call.succeeded(OVR_providerGetRejectedNodePaths(provider_.get(), &paths))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(call.env()).builders, call.env(), paths));
}

Napi::Value WrappedProvider::getRegisteredType(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  orvane::Variant type;
  if (!call.succeeded(provider_->getRegisteredType(address, type))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(call.env()).builders, call.env(), type));
}

Napi::Value WrappedProvider::registerType(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  std::string bfbsPath;
  if (!call.count({2}) || !call.string(0, "address", address) || !call.string(1, "bfbsPath", bfbsPath) ||
      !call.live(disposed_))
    return call.finish();
  return settle(call, provider_->registerType(address, bfbsPath));
}

Napi::Value WrappedProvider::registerTypeVariant(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  orvane::Variant type;
  if (!call.count({2}) || !call.string(0, "address", address) || !call.buffer(1, "flatbuffers") ||
      !call.converted(addon::fromJsValue(call.env(), info[1], orvane::VariantType::Flatbuffers, type),
                      "argument 'flatbuffers' invalid: ") ||
      !call.live(disposed_))
    return call.finish();
  return settle(call, provider_->registerTypeVariant(address, type));
}

Napi::Value WrappedProvider::unregisterType(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  return settle(call, provider_->unregisterType(address));
}

// The node is created before the timeout is checked and destroyed again on
// any failure; the callbacks are attached only once the middleware has taken
// the address. A second registration of an address this provider already
// holds is refused before the middleware is asked: replacing the first node
// would end requests that its callbacks are still answering.
//
// The callback properties are read before the middleware hears of the node,
// because their getters may run any JavaScript: stopping the system (which
// closes this provider) or registering and unregistering addresses. The
// state and the address are checked after that reading, so such a getter
// can neither leave a node behind on a closed provider nor pull a node out
// of the middleware that this call is about to keep.
Napi::Value WrappedProvider::registerNode(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  if (!call.count({2, 3}) || !call.string(0, "address", address) ||
      !call.objectOrFunction(1, "providerNodeCallbacks") || !call.live(disposed_))
    return call.finish();
  auto node = std::make_unique<ProviderNode>(requests_);
  bool hasTimeout = call.argc() == 3;
  uint32_t timeout = 0;
  if (hasTimeout && !addon::readTimeoutValue(call, 2, "timeout", timeout)) return call.finish();
  ProviderNode::Callbacks callbacks;
  if (!ProviderNode::readCallbacks(call.env(), info[1].As<Napi::Object>(), callbacks))
    return call.fail(call.env().GetAndClearPendingException());
  if (!call.live(disposed_)) return call.finish();
  if (!call.succeeded(nodes_.count(address) != 0 ? OV_ALREADY_EXISTS : OV_OK)) return call.finish();
  if (hasTimeout && !call.succeeded(provider_->setNodeTimeout(node.get(), timeout))) return call.finish();
  ProviderNode::KeptCallbacks kept;
  if (!ProviderNode::keepCallbacks(call.env(), callbacks, {lastCallbacks_.lock(), lastSlots_}, kept))
    return call.fail(call.env().GetAndClearPendingException());
  lastCallbacks_ = kept.functions;
  lastSlots_ = kept.slots;
  if (!call.succeeded(provider_->registerNode(address, node.get()))) return call.finish();
  if (!node->attach(call.env(), kept, info.This().As<Napi::Object>())) {
    Napi::Error error = call.env().GetAndClearPendingException();
    // A node the middleware still holds must live on; it is closed with the
    // provider's other nodes.
    if (ovIsBad(provider_->unregisterNode(address))) nodes_.emplace(address, std::move(node));
    return call.fail(error);
  }
  nodes_.emplace(std::move(address), std::move(node));
  keepWhileServing();
  return call.result(addon::makeResultObject(call.env(), OV_OK));
}

Napi::Value WrappedProvider::unregisterNode(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  OvResult code = provider_->unregisterNode(address);
  if (!call.succeeded(code)) return call.finish();
  auto found = nodes_.find(address);
  if (found != nodes_.end()) {
    std::unique_ptr<ProviderNode> node = std::move(found->second);
    nodes_.erase(found);
    node->close();
    keepWhileServing();
  }
  return call.result(addon::makeResultObject(call.env(), code));
}

Napi::Value WrappedProvider::start(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  const OvResult code = provider_->start();
  started_ = started_ || ovIsGood(code);
  keepWhileServing();
  return settle(call, code);
}

// Only the running state changes: the nodes stay registered for a later start.
Napi::Value WrappedProvider::stop(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  const OvResult code = provider_->stop();
  started_ = started_ && ovIsBad(code);
  keepWhileServing();
  return settle(call, code);
}
