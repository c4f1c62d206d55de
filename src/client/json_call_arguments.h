// What readJson and writeJson share between Client and the non-blocking
// client: the argument checks, in Client's order and with its messages, and
// the settled outcome of a finished JsonExchange.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>

#include "addon/call.h"
#include "client/json_exchange.h"

namespace addon {

struct JsonCallArguments {
  std::string address;
  std::string json;
  int32_t indentStep = -1;  // one line
};

// readJson(address[, indentStep[, arg]]).
bool readJsonArguments(Call& call, const bool& disposed, JsonCallArguments& out);
// writeJson(address, json).
bool writeJsonArguments(Call& call, const bool& disposed, JsonCallArguments& out);

// A failed sequence: readJson's TypeError "<code> <detail>", writeJson's
// Error "<code>: <detail>".
Napi::Error jsonCallError(Napi::Env env, JsonOperation operation, OvResult code, const std::string& detail);
// A good one: readJson's { value, type } of the JSON text, writeJson's
// result object.
Napi::Value jsonCallValue(Napi::Env env, JsonOperation operation, OvResult code, const std::string& json);

}  // namespace addon
