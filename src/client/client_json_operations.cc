// Client: readJson, writeJson and getDataFromFlatbuffers. They await the JSON
// conversion work (the ClientJson helper and the middleware's converter);
// until then each checks its argument count and rejects with OV_UNSUPPORTED.
#include "addon/call.h"
#include "client/wrapped_client.h"

Napi::Value WrappedClient::readJson(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (call.count({1, 2, 3})) call.succeeded(OV_UNSUPPORTED);
  return call.finish();
}

Napi::Value WrappedClient::writeJson(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (call.count({2})) call.succeeded(OV_UNSUPPORTED);
  return call.finish();
}

Napi::Value WrappedClient::getDataFromFlatbuffers(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  if (call.count({3})) call.succeeded(OV_UNSUPPORTED);
  return call.finish();
}
