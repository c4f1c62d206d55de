// Client: read, write, create, remove, browse and readMetadata of one node.
// Each method reads as its checks in order, the middleware call and the result.
#include <string>

#include "addon/call.h"
#include "addon/result_object.h"
#include "client/wrapped_client.h"
#include "variant/from_js.h"
#include "variant/to_js.h"

namespace {

using orvane::Variant;
using orvane::VariantType;

// The trailing options argument of every node operation: the defaults.
const std::string kNoOptions;

// The requested type named by the optional argument `index`; Unknown when it
// is absent or names no type, so that the value's kind decides.
bool requestedType(addon::Call& call, size_t index, const char* name, VariantType& out) {
  out = VariantType::Unknown;
  if (call.argc() <= index) return true;
  std::string typeName;
  if (!call.string(index, name, typeName)) return false;
  out = orvane::variantTypeFromName(typeName);
  return true;
}

}  // namespace

Napi::Value WrappedClient::read(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  VariantType requested = VariantType::Unknown;
  Variant data;
  // The disposed check precedes the type name and the conversion here. A
  // type name that is not a string is refused at the step where it is read.
  if (!call.count({1, 2, 3}) || !call.string(0, "address", address) || !call.live(disposed_) ||
      !requestedType(call, 2, "argVariantType", requested))
    return call.finish();
  // Converting an array runs its element getters, which may stop the system
  // and so close this client: the state is checked again before the call.
  if (call.argc() >= 2 &&
      (!call.converted(addon::fromJsValue(info.Env(), call.arg(1), requested, data), "argument 'arg' invalid: ") ||
       !call.live(disposed_)))
    return call.finish();
  if (!call.succeeded(client_->readSync(address, data, kNoOptions))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(info.Env()).builders, info.Env(), data));
}

Napi::Value WrappedClient::write(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  VariantType requested = VariantType::Unknown;
  Variant data;
  if (!call.count({2, 3}) || !call.string(0, "address", address) ||
      !requestedType(call, 2, "writeValueVariantType", requested) ||
      !call.converted(addon::fromJsValue(info.Env(), call.arg(1), requested, data),
                      "argument 'writeValue' invalid: ") ||
      !call.live(disposed_))
    return call.finish();
  const OvResult code = client_->writeSync(address, data, kNoOptions);
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedClient::create(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  VariantType requested = VariantType::Unknown;
  Variant data;
  if (!call.count({2, 3}) || !call.string(0, "address", address) ||
      !requestedType(call, 2, "argVariantType", requested) ||
      !call.converted(addon::fromJsValue(info.Env(), call.arg(1), requested, data), "argument 'arg' invalid: ") ||
      !call.live(disposed_))
    return call.finish();
  if (!call.succeeded(client_->createSync(address, data, kNoOptions))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(info.Env()).builders, info.Env(), data));
}

Napi::Value WrappedClient::remove(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  const OvResult code = client_->removeSync(address, kNoOptions);
  if (!call.succeeded(code)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedClient::browse(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  Variant data;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  if (!call.succeeded(client_->browseSync(address, data, kNoOptions))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(info.Env()).builders, info.Env(), data));
}

Napi::Value WrappedClient::readMetadata(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  Variant data;
  if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_)) return call.finish();
  if (!call.succeeded(client_->readMetadataSync(address, data, kNoOptions))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(info.Env()).builders, info.Env(), data));
}
