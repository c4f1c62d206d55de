// Variant to JavaScript: fresh copies, never views of middleware memory.
// JavaScript thread only. A failing Node-API call leaves its exception
// pending and the conversion goes on with an empty value in its place.
#pragma once

#include <napi.h>

#include <string_view>

#include "middleware/notify.h"
#include "variant/variant.h"

namespace addon {

Napi::Value toJsValue(Napi::Env env, const orvane::Variant& variant);
// Frozen {value, type}.
Napi::Object toJsTypedValue(Napi::Env env, const orvane::Variant& variant);
// Frozen {value, info, type}.
Napi::Object toJsNotifyItem(Napi::Env env, const orvane::NotifyItem& item);
// Frozen {value: json, type: "string"}; embedded NUL bytes survive.
Napi::Object toJsJsonValue(Napi::Env env, std::string_view json);

}  // namespace addon
