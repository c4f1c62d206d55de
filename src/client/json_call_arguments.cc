#include "client/json_call_arguments.h"

#include "addon/module.h"
#include "addon/result_code_name.h"
#include "addon/result_object.h"
#include "variant/to_js.h"

namespace addon {

bool readJsonArguments(Call& call, const bool& disposed, JsonCallArguments& out) {
  uint32_t indentBits = UINT32_MAX;  // -1: one line
  if (!call.count({1, 2, 3}) || !call.string(0, "address", out.address) ||
      (call.argc() >= 2 && !call.uint32(1, "indentStep", indentBits)) ||
      (call.argc() == 3 && !call.string(2, "arg", out.json)) || !call.live(disposed))
    return false;
  out.indentStep = static_cast<int32_t>(indentBits);
  return true;
}

bool writeJsonArguments(Call& call, const bool& disposed, JsonCallArguments& out) {
  out.indentStep = 0;
  return call.count({2}) && call.string(0, "address", out.address) && call.string(1, "json", out.json) &&
         call.live(disposed);
}

Napi::Error jsonCallError(Napi::Env env, JsonOperation operation, OvResult code, const std::string& detail) {
  const std::string name = resultCodeName(code);
  if (operation == JsonOperation::Read) return withResultCode(Napi::TypeError::New(env, name + " " + detail), code);
  return withResultCode(Napi::Error::New(env, name + ": " + std::string(detail.c_str())), code);
}

Napi::Value jsonCallValue(Napi::Env env, JsonOperation operation, OvResult code, const std::string& json) {
  if (operation == JsonOperation::Read) return toJsJsonValue(Module::of(env).builders, env, json);
  return makeResultObject(env, code);
}

}  // namespace addon
