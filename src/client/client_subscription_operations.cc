// Client: createSubscription. It awaits the subscription engine; until then
// it checks its argument count and rejects with OV_UNSUPPORTED.
#include "addon/call.h"
#include "client/wrapped_client.h"

Napi::Value WrappedClient::createSubscription(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (call.count({2})) call.succeeded(OV_UNSUPPORTED);
  return call.finish();
}
