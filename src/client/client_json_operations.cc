// Client: readJson, writeJson and getDataFromFlatbuffers. The JSON work is
// ClientJson's and the middleware converter's; these read as their checks,
// the call and the result. Note the three ways of reporting a failed
// operation: readJson a TypeError "<code> <detail>", writeJson an Error
// "<code>: <detail>", getDataFromFlatbuffers an Error "<code>".
#include <cstring>
#include <string>

#include "addon/call.h"
#include "addon/result_code_name.h"
#include "addon/result_object.h"
#include "client/client_json.h"
#include "client/wrapped_client.h"
#include "middleware/c_api.h"
#include "variant/from_js.h"
#include "variant/to_js.h"

namespace {

using orvane::Variant;
using orvane::VariantType;

// The trailing options argument of every middleware client call: the defaults.
const std::string kNoOptions;

}  // namespace

Napi::Value WrappedClient::readJson(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  uint32_t indentBits = UINT32_MAX;  // -1: one line
  std::string json;
  if (!call.count({1, 2, 3}) || !call.string(0, "address", address) ||
      (call.argc() >= 2 && !call.uint32(1, "indentStep", indentBits)) ||
      (call.argc() == 3 && !call.string(2, "arg", json)) || !call.live(disposed_))
    return call.finish();
  std::string detail;
  ClientJson conversion(client_.get(), system_->jsonConverter());
  const OvResult code = conversion.readJson(address, json, detail, static_cast<int32_t>(indentBits), kNoOptions);
  if (ovIsBad(code))
    return call.fail(addon::withResultCode(
        Napi::TypeError::New(info.Env(), std::string(addon::resultCodeName(code)) + " " + detail), code));
  return call.result(addon::toJsJsonValue(addon::Module::of(info.Env()).builders, info.Env(), json));
}

Napi::Value WrappedClient::writeJson(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  std::string address;
  std::string json;
  if (!call.count({2}) || !call.string(0, "address", address) || !call.string(1, "json", json) || !call.live(disposed_))
    return call.finish();
  std::string detail;
  ClientJson conversion(client_.get(), system_->jsonConverter());
  const OvResult code = conversion.writeJson(address, json, detail, 0, kNoOptions);
  if (ovIsBad(code))
    return call.fail(addon::withResultCode(
        Napi::Error::New(info.Env(), std::string(addon::resultCodeName(code)) + ": " + std::string(detail.c_str())),
        code));
  return call.result(addon::makeResultObject(info.Env(), code));
}

Napi::Value WrappedClient::getDataFromFlatbuffers(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  Variant value;
  Variant type;
  std::string query;
  if (!call.count({3}) || !call.buffer(0, "flatbuffersValue") ||
      !call.converted(addon::fromJsValue(info.Env(), call.arg(0), VariantType::Flatbuffers, value),
                      "argument 'flatbuffersValue' invalid: ") ||
      !call.buffer(1, "flatbuffersType") ||
      !call.converted(addon::fromJsValue(info.Env(), call.arg(1), VariantType::Flatbuffers, type),
                      "argument 'flatbuffersType' invalid: ") ||
      !call.string(2, "query", query) || !call.live(disposed_))
    return call.finish();
  Variant result;
  if (!call.succeeded(OVR_getDataFromFlatbuffers(&value, &type, query.c_str(), &result))) return call.finish();
  return call.result(addon::toJsTypedValue(addon::Module::of(info.Env()).builders, info.Env(), std::move(result)));
}
