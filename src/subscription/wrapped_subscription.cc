// Subscription: registration, construction, the seven methods and close.
// Notification delivery is in subscription_delivery.cc.
#include "subscription/wrapped_subscription.h"

#include <set>

#include "addon/call.h"
#include "addon/result_object.h"
#include "addon/tagged_class.h"
#include "client/wrapped_client.h"
#include "middleware/c_api.h"
#include "schemas/subscription_properties_check.h"
#include "subscription/notification_delivery.h"
#include "variant/from_js.h"
#include "variant/list_conversion.h"

namespace {

constexpr const char* kProperties = "subscriptionPropertiesFlatbuffers";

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
  if (!call.count({3}) || !call.external(0, "Client", client) || !call.buffer(1, kProperties) ||
      !call.function(2, "callback")) {
    call.finish();
    return;
  }
  client_ = static_cast<orvane::IOrvaneClient*>(client);
  orvane::Variant properties;
  const std::string conversionPrefix = std::string("argument '") + kProperties + "' invalid: ";
  if (!call.converted(addon::fromJsValue(info.Env(), info[1], orvane::VariantType::Flatbuffers, properties),
                      conversionPrefix.c_str())) {
    call.finish();
    return;
  }
  if (ovIsBad(schemas::verifySubscriptionProperties(properties))) {
    call.fail(Napi::TypeError::New(info.Env(), std::string("argument '") + kProperties + "' validation failed"));
    return;
  }
  id_ = schemas::subscriptionId(properties);
  if (addon::Module::of(info.Env()).deferSubscriptionCreation) {
    // Notifications may come as soon as the broker has created it.
    deferredProperties_ = std::move(properties);
    openNotifyFunction(info.Env(), info[2].As<Napi::Function>(), info.This().As<Napi::Object>());
    return;
  }
  if (!call.succeeded(client_->createSubscriptionSync(properties, callback(), ""))) {
    call.finish();
    return;
  }
  created_ = true;
  // A failure leaves Node-API's error pending; the destructor then ends the
  // middleware subscription created above.
  openNotifyFunction(info.Env(), info[2].As<Napi::Function>(), info.This().As<Napi::Object>());
}

WrappedSubscription::~WrappedSubscription() {
  close();
  if (owner_.get() != nullptr) owner_.get()->forgetSubscription(this);
}

void WrappedSubscription::setOwner(WrappedClient* owner) {
  owner_.set(owner);
  if (disposed_) owner_.releaseObject();
}

void WrappedSubscription::close() { closeAndReport(); }

void WrappedSubscription::startCreation(std::function<void(OvResult)> done) {
  creator_ = std::thread([this, done = std::move(done)] {
    const OvResult code = client_->createSubscriptionSync(deferredProperties_, callback(), "");
    created_ = ovIsGood(code);
    done(code);
  });
}

OvResult WrappedSubscription::closeAndReport() {
  // A creation still under way ends first: it uses the middleware client,
  // and it decides whether there is a subscription to end.
  if (creator_.joinable()) creator_.join();
  if (disposed_) return OV_OK;
  disposed_ = true;
  OvResult code = OV_OK;
  if (client_ != nullptr && created_) code = client_->unsubscribeAllSync(id_);
  // The middleware calls the notify callback no more from here on. The
  // function object itself stays until destruction, so a thread that read
  // the pointer just before finds a valid object.
  notifyFunction_.store(nullptr, std::memory_order_release);
  if (ownedFunction_ != nullptr && !ownedFunction_->release()) code = OV_FAILED;
  owner_.releaseObject();
  return code;
}

Napi::Value WrappedSubscription::getId(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  return call.result(Napi::String::New(info.Env(), id_));
}

Napi::Value WrappedSubscription::subscribe(const Napi::CallbackInfo& info) { return single(info, true); }

Napi::Value WrappedSubscription::unsubscribe(const Napi::CallbackInfo& info) { return single(info, false); }

Napi::Value WrappedSubscription::subscribeMulti(const Napi::CallbackInfo& info) {
  return list(info, ListOperation::Subscribe);
}

Napi::Value WrappedSubscription::unsubscribeMulti(const Napi::CallbackInfo& info) {
  return list(info, ListOperation::Unsubscribe);
}

Napi::Value WrappedSubscription::modify(const Napi::CallbackInfo& info) { return list(info, ListOperation::Modify); }

// Liveness is tested last, so a bad argument is reported even on a closed subscription. The test
// must still come before the middleware call, because close does not clear client_.
Napi::Value WrappedSubscription::single(const Napi::CallbackInfo& info, bool subscribing) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  const OvResult code = subscribing ? client_->subscribeSync(id_, address) : client_->unsubscribeSync(id_, address);
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedSubscription::list(const Napi::CallbackInfo& info, ListOperation operation) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({1}) || !call.array(0, "addresses")) return call.finish();
  std::vector<std::string> addresses;
  const OvResult converted =
      addon::toAddressList(addon::Module::of(info.Env()).builders, info[0].As<Napi::Array>(), addresses);
  // unsubscribeMulti names the argument; the others give the code alone.
  if (operation == ListOperation::Unsubscribe && !call.valid(ovIsGood(converted), "addresses")) return call.finish();
  if (!call.converted(converted, "")) return call.finish();
  if (!call.live(disposed_)) return call.finish();
  OvResult code = OV_OK;
  if (operation == ListOperation::Modify) {
    std::vector<const char*> pointers;
    pointers.reserve(addresses.size());
    for (const std::string& address : addresses) pointers.push_back(address.c_str());
    code = OVR_clientSubscribeModifySync(client_, id_.c_str(), pointers.data(), static_cast<uint32_t>(pointers.size()));
    if (!call.succeeded(code)) return call.finish();
  } else {
    const std::set<std::string> unique(addresses.begin(), addresses.end());
    if (operation == ListOperation::Subscribe) {
      code = client_->subscribeMultiSync(id_, unique);
      if (!call.succeeded(code)) return call.finish();
    } else {
      code = client_->unsubscribeMultiSync(id_, unique);
      if (!call.succeededAsTypeError(code)) return call.finish();
    }
  }
  return call.result(addon::makeResultObject(info.Env(), code));
}

// Ends the whole subscription, not just its addresses: the object counts as closed even when this
// call rejects with a bad code, and later method calls then fail their liveness check.
Napi::Value WrappedSubscription::unsubscribeAll(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  const OvResult code = closeAndReport();
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}
