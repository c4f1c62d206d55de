// Client: readJson, writeJson and getDataFromFlatbuffers. The JSON work is
// ClientJson's and the middleware converter's; these read as their checks,
// the call and the result. Note the three ways of reporting a failed
// operation: readJson a TypeError "<code> <detail>", writeJson an Error
// "<code>: <detail>" (json_call_arguments.h), getDataFromFlatbuffers an
// Error "<code>".
#include <cstring>
#include <string>

#include "addon/call.h"
#include "addon/result_code_name.h"
#include "addon/result_object.h"
#include "client/client_json.h"
#include "client/json_call_arguments.h"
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
  addon::JsonCallArguments args;
  if (!addon::readJsonArguments(call, disposed_, args)) return call.finish();
  std::string detail;
  ClientJson conversion(client_.get(), system_->jsonConverter());
  const OvResult code = conversion.readJson(args.address, args.json, detail, args.indentStep, kNoOptions);
  if (ovIsBad(code)) return call.fail(addon::jsonCallError(info.Env(), JsonOperation::Read, code, detail));
  return call.result(addon::jsonCallValue(info.Env(), JsonOperation::Read, code, args.json));
}

Napi::Value WrappedClient::writeJson(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  addon::JsonCallArguments args;
  if (!addon::writeJsonArguments(call, disposed_, args)) return call.finish();
  std::string detail;
  ClientJson conversion(client_.get(), system_->jsonConverter());
  const OvResult code = conversion.writeJson(args.address, args.json, detail, args.indentStep, kNoOptions);
  if (ovIsBad(code)) return call.fail(addon::jsonCallError(info.Env(), JsonOperation::Write, code, detail));
  return call.result(addon::jsonCallValue(info.Env(), JsonOperation::Write, code, args.json));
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
