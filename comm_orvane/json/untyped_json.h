// The JSON form of Variants that need no schema: every scalar, string,
// array, timestamp and raw Variant (comm_orvane/README.md, "JSON"). Bare JSON
// stands for the types it names without doubt (true, 5, 1.5, "text", null);
// every other type is written {"type": "<type name>", "value": ...}, so that
// parsing what was generated gives back the same type and value. A
// "flatbuffers" Variant has no such form: it needs its schema.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane::json {

// indentStep < 0 writes everything on one line. OV_TYPE_MISMATCH for a
// "flatbuffers" Variant, OV_INVALID_VALUE for a string that is not UTF-8.
OvResult generateUntypedJson(const Variant& value, std::string& json, int32_t indentStep);

// The deepest nesting of arrays and objects that parseUntypedJson reads (the
// FlatBuffers parser's own limit for typed JSON). A value needs two levels;
// deeper text is refused before anything is built, so that no part of the
// converter recurses as deep as its input.
inline constexpr size_t kMaxJsonDepth = 64;

// OV_INVALID_VALUE for text that is not JSON, a value outside its type or
// a bare integer beyond 64 bits, OV_TYPE_MISMATCH for JSON of no form above
// (for example a table's object); `detail` then says where and why.
OvResult parseUntypedJson(const std::string& json, Variant& value, std::string& detail);

}  // namespace orvane::json
