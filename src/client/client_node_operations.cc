// Client: read, write, create, remove, browse and readMetadata of one node.
// Each method reads as its checks (node_call_arguments.h), the middleware
// call and the result.
#include <string>

#include "addon/call.h"
#include "addon/result_object.h"
#include "client/node_call_arguments.h"
#include "client/wrapped_client.h"
#include "variant/to_js.h"

namespace {

// The trailing options argument of every node operation: the defaults.
const std::string kNoOptions;

Napi::Value typedValue(addon::Call& call, const orvane::Variant& data) {
  return call.result(addon::toJsTypedValue(addon::Module::of(call.env()).builders, call.env(), data));
}

}  // namespace

Napi::Value WrappedClient::read(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::NodeCallArguments args;
  if (!addon::readArguments(call, disposed_, args) ||
      !call.succeeded(client_->readSync(args.address, args.data, kNoOptions)))
    return call.finish();
  return typedValue(call, args.data);
}

Napi::Value WrappedClient::write(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::NodeCallArguments args;
  if (!addon::writeArguments(call, disposed_, args)) return call.finish();
  const OvResult code = client_->writeSync(args.address, args.data, kNoOptions);
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedClient::create(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::NodeCallArguments args;
  if (!addon::createArguments(call, disposed_, args) ||
      !call.succeeded(client_->createSync(args.address, args.data, kNoOptions)))
    return call.finish();
  return typedValue(call, args.data);
}

Napi::Value WrappedClient::remove(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::NodeCallArguments args;
  if (!addon::addressArguments(call, disposed_, args)) return call.finish();
  const OvResult code = client_->removeSync(args.address, kNoOptions);
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedClient::browse(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::NodeCallArguments args;
  if (!addon::addressArguments(call, disposed_, args) ||
      !call.succeeded(client_->browseSync(args.address, args.data, kNoOptions)))
    return call.finish();
  return typedValue(call, args.data);
}

Napi::Value WrappedClient::readMetadata(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::NodeCallArguments args;
  if (!addon::addressArguments(call, disposed_, args) ||
      !call.succeeded(client_->readMetadataSync(args.address, args.data, kNoOptions)))
    return call.finish();
  return typedValue(call, args.data);
}
