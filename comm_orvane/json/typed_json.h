// JSON of FlatBuffers values described by a binary schema (the "flatbuffers"
// type Variant read at a type address), in FlatBuffers' own JSON text form,
// through its reflection-driven parser and text generator. The schema is
// checked (checked_schema.h) and every value verified against it before
// anything reads it. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane::json {

// OV_TYPE_MISMATCH for a type that is no usable schema or a value that is not
// "flatbuffers"; OV_INVALID_VALUE for a value that fails verification or
// holds text that is not UTF-8. indentStep < 0: one line.
OvResult generateTypedJson(const Variant& value, const Variant& type, std::string& json, int32_t indentStep);

// JSON text (only data, never schema declarations or includes) into a
// "flatbuffers" Variant whose root is the schema's root table.
// OV_INVALID_VALUE with the parser's message ("line:column: error: ...") in
// `detail` for text that does not fit the schema.
OvResult parseTypedJson(const std::string& json, const Variant& type, Variant& value, std::string& detail);

// Schema text (.fbs) into a binary schema Variant. Include statements are
// not resolved: the schema must be one text.
OvResult compileSchema(const std::string& schemaText, Variant& type, std::string& detail);

}  // namespace orvane::json
