// Variant to JavaScript: fresh copies, never views of middleware memory.
// JavaScript thread only. A failing Node-API call leaves its exception
// pending and the conversion goes on with an empty value in its place.
#pragma once

#include <napi.h>

#include <string_view>

#include "variant/variant.h"

namespace addon {

Napi::Value toJsValue(Napi::Env env, const orvane::Variant& variant);

// How toJsValue gives a Variant whose JavaScript value needs no Node-API
// call: a number (the types up to 32 bits, "float" and "double"), a
// boolean ("bool8") or null ("unknown", "empty" and out-of-range types).
// Other types are `Other`. `number` receives the number, or 1 and 0 for
// true and false.
enum class PlainKind { Number, Boolean, Null, Other };
PlainKind plainJsValue(const orvane::Variant& variant, double& number);

class ObjectBuilders;

// Frozen {value, type}, built by `builders`.
Napi::Object toJsTypedValue(const ObjectBuilders& builders, Napi::Env env, const orvane::Variant& variant);
// Frozen {value: json, type: "string"}; embedded NUL bytes survive.
Napi::Object toJsJsonValue(const ObjectBuilders& builders, Napi::Env env, std::string_view json);

}  // namespace addon
