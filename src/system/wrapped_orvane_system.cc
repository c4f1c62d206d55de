#include "system/wrapped_orvane_system.h"

#include "addon/call.h"
#include "addon/result_object.h"
#include "addon/tagged_class.h"
#include "client/wrapped_client.h"
#include "provider/wrapped_provider.h"

namespace {

// Constructs a child through `constructor` with the two externals (the
// middleware system, the new middleware object), lists it and resolves with
// it. The child owns the middleware object once its construction succeeded;
// a construction that fails leaves it here, to be deleted (a failing child
// constructor stops before it takes the pointer).
template <typename Child, typename Middleware>
Napi::Value adopt(addon::Call& call, Napi::FunctionReference& constructor, orvane::OrvaneSystem* system,
                  std::unique_ptr<Middleware> middleware, WrappedOrvaneSystem* owner, addon::LiveList<Child>& list) {
  Napi::Env env = call.env();
  Napi::Object object = addon::construct(
      env, constructor,
      {Napi::External<orvane::OrvaneSystem>::New(env, system), Napi::External<Middleware>::New(env, middleware.get())});
  if (object.IsEmpty()) return call.fail(env.GetAndClearPendingException());
  middleware.release();
  Child* child = addon::unwrapTagged<Child>(env, object);
  if (child == nullptr) return call.fail(env.GetAndClearPendingException());
  child->setSystem(owner);
  list.add(child);
  return call.result(object);
}

}  // namespace

void WrappedOrvaneSystem::Initialize(Napi::Env env, Napi::Object exports, addon::Module&) {
  using T = WrappedOrvaneSystem;
  Napi::Function constructor = DefineClass(env, "OrvaneSystem",
                                           {
                                               addon::method<T, &T::start>("start"),
                                               addon::method<T, &T::stop>("stop"),
                                               addon::method<T, &T::getIpcPath>("getIpcPath"),
                                               addon::method<T, &T::isStarted>("isStarted"),
                                               addon::method<T, &T::createClient>("createClient"),
                                               addon::method<T, &T::createProvider>("createProvider"),
                                           });
  exports.Set("OrvaneSystem", constructor);
}

WrappedOrvaneSystem::WrappedOrvaneSystem(const Napi::CallbackInfo& info) : Napi::ObjectWrap<WrappedOrvaneSystem>(info) {
  if (!addon::tagInstance<WrappedOrvaneSystem>(info.This().As<Napi::Object>())) return;
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0, 1}, "invalid number of arguments")) return;
  if (call.argc() == 1 && !call.arg(0).IsUndefined() && !call.string(0, "ipcPath", ipcPath_)) return;
  // The path reaches the file system as a C string: a NUL inside it would
  // silently cut it short, so the broker's socket and lock files would land
  // in another directory than the one named.
  if (!call.valid(ipcPath_.find('\0') == std::string::npos, "ipcPath")) return;
  system_ = std::make_unique<orvane::OrvaneSystem>(ipcPath_);
  module_ = &addon::Module::of(info.Env());
  module_->addSystem(this);
}

WrappedOrvaneSystem::~WrappedOrvaneSystem() {
  close();
  if (module_ != nullptr) module_->removeSystem(this);
}

void WrappedOrvaneSystem::forgetClient(WrappedClient* client) { clients_.remove(client); }

void WrappedOrvaneSystem::forgetProvider(WrappedProvider* provider) { providers_.remove(provider); }

// The children go first: their middleware objects must not outlive the
// middleware system that made them. Destroying the system stops it.
void WrappedOrvaneSystem::close() {
  closeChildren();
  started_ = false;
  system_.reset();
}

// Each child is let go of before it is closed, so that nothing it does on
// the way can reach this system's lists.
void WrappedOrvaneSystem::closeChildren() {
  for (WrappedClient* client : clients_.takeAllNewestFirst()) {
    client->setSystem(nullptr);
    client->close();
  }
  for (WrappedProvider* provider : providers_.takeAllNewestFirst()) {
    provider->setSystem(nullptr);
    provider->close();
  }
}

Napi::Value WrappedOrvaneSystem::start(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  bool startBroker = false;
  // A system closed with its environment has no middleware system left.
  if (!call.count({1}) || !call.boolean(0, "startBroker", startBroker) || !call.live(system_ == nullptr)) {
    return call.finish();
  }
  // A broker that cannot serve the directory fails the start: the system's
  // clients would find no broker there.
  if (!started_) {
    if (!call.succeeded(system_->start(startBroker))) return call.finish();
    started_ = true;
  }
  return call.result(addon::makeResultObject(info.Env(), OV_OK));
}

Napi::Value WrappedOrvaneSystem::stop(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({0})) return call.finish();
  if (started_) {
    closeChildren();
    started_ = !system_->stop(true);
    if (!call.succeeded(started_ ? OV_FAILED : OV_OK)) return call.finish();
  }
  return call.result(addon::makeResultObject(info.Env(), OV_OK));
}

Napi::Value WrappedOrvaneSystem::getIpcPath(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0})) return call.finish();
  return call.result(Napi::String::New(info.Env(), ipcPath_));
}

Napi::Value WrappedOrvaneSystem::isStarted(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0})) return call.finish();
  return call.result(Napi::Boolean::New(info.Env(), started_));
}

Napi::Value WrappedOrvaneSystem::createClient(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string remote;
  if (!call.count({1}) || !call.string(0, "remote", remote) || !call.require(started_, addon::kNotStartedMessage)) {
    return call.finish();
  }
  std::unique_ptr<orvane::IOrvaneClient> client(system_->factory()->createClient(remote));
  if (!call.require(client != nullptr, addon::kCreateClientFailedMessage)) return call.finish();
  return adopt(call, module_->clientConstructor, system_.get(), std::move(client), this, clients_);
}

// Takes no count check: a missing remote reads as undefined and extra
// arguments are ignored.
Napi::Value WrappedOrvaneSystem::createProvider(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string remote;
  if (!call.string(0, "remote", remote) || !call.require(started_, addon::kNotStartedMessage)) return call.finish();
  std::unique_ptr<orvane::IOrvaneProvider> provider(system_->factory5()->createProvider(remote));
  if (!call.require(provider != nullptr, addon::kCreateProviderFailedMessage)) return call.finish();
  return adopt(call, module_->providerConstructor, system_.get(), std::move(provider), this, providers_);
}
