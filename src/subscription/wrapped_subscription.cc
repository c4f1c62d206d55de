// Awaiting the subscription engine: the class is registered with its full
// method table and its constructor checks its arguments, but no subscription
// can be created yet, so the constructor ends with OV_UNSUPPORTED and the
// methods report OV_UNSUPPORTED after their count check.
#include "subscription/wrapped_subscription.h"

#include "addon/call.h"
#include "addon/tagged_class.h"
#include "client/wrapped_client.h"

namespace {

Napi::Value unsupported(const Napi::CallbackInfo& info, addon::Channel channel, std::initializer_list<size_t> counts) {
  addon::Call call(info, channel);
  if (!call.count(counts)) return call.finish();
  call.succeeded(OV_UNSUPPORTED);
  return call.finish();
}

}  // namespace

void WrappedSubscription::Initialize(Napi::Env env, Napi::Object exports, addon::Module& module) {
  using T = WrappedSubscription;
  Napi::Function constructor = DefineClass(env, "Subscription",
                                           {
                                               addon::method<T, &T::getId>("getId"),
                                               addon::method<T, &T::subscribe>("subscribe"),
                                               addon::method<T, &T::subscribeMulti>("subscribeMulti"),
                                               addon::method<T, &T::modify>("modify"),
                                               addon::method<T, &T::unsubscribe>("unsubscribe"),
                                               addon::method<T, &T::unsubscribeMulti>("unsubscribeMulti"),
                                               addon::method<T, &T::unsubscribeAll>("unsubscribeAll"),
                                           });
  module.subscriptionConstructor = Napi::Persistent(constructor);
  exports.Set("Subscription", constructor);
}

WrappedSubscription::WrappedSubscription(const Napi::CallbackInfo& info) : Napi::ObjectWrap<WrappedSubscription>(info) {
  if (!addon::tagInstance<WrappedSubscription>(info.This().As<Napi::Object>())) return;
  addon::Call call(info, addon::Channel::Throw);
  void* client = nullptr;
  if (!call.count({3}) || !call.external(0, "Client", client) || !call.buffer(1, "subscriptionPropertiesFlatbuffers") ||
      !call.function(2, "callback")) {
    return;
  }
  call.succeeded(OV_UNSUPPORTED);
}

WrappedSubscription::~WrappedSubscription() {
  close();
  if (owner_ != nullptr) owner_->forgetSubscription(this);
}

// Nothing is ever registered with the middleware yet, so there is nothing to end.
void WrappedSubscription::close() { disposed_ = true; }

Napi::Value WrappedSubscription::getId(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Throw, {0});
}

Napi::Value WrappedSubscription::subscribe(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Reject, {1});
}

Napi::Value WrappedSubscription::subscribeMulti(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Reject, {1});
}

Napi::Value WrappedSubscription::modify(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Reject, {1});
}

Napi::Value WrappedSubscription::unsubscribe(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Reject, {1});
}

Napi::Value WrappedSubscription::unsubscribeMulti(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Reject, {1});
}

Napi::Value WrappedSubscription::unsubscribeAll(const Napi::CallbackInfo& info) {
  return unsupported(info, addon::Channel::Reject, {0});
}
