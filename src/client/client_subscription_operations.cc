// Client: createSubscription. The Subscription constructor verifies the
// properties and creates the middleware subscription; this method checks its
// arguments, builds the object and lists it.
#include "addon/call.h"
#include "addon/tagged_class.h"
#include "client/wrapped_client.h"
#include "subscription/wrapped_subscription.h"

Napi::Value WrappedClient::createSubscription(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (!call.count({2}) || !call.buffer(0, "subscriptionPropertiesFlatbuffers") || !call.function(1, "callback") ||
      !call.live(disposed_)) {
    return call.finish();
  }
  Napi::Env env = info.Env();
  // Not owned: the client keeps its middleware client.
  Napi::External<orvane::IOrvaneClient> external = Napi::External<orvane::IOrvaneClient>::New(env, client_.get());
  Napi::Object object =
      addon::construct(env, addon::Module::of(env).subscriptionConstructor, {external, info[0], info[1]});
  if (object.IsEmpty() || env.IsExceptionPending()) {
    Napi::Error error = env.GetAndClearPendingException();
    return call.fail(error);
  }
  adoptSubscription(WrappedSubscription::Unwrap(object));
  return call.result(object);
}
