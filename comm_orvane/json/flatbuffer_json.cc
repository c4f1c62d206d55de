/*
 * Each call goes straight to the free function for the typed or untyped form, arguments unchanged
 * and the OvResult handed back as it came; whether a type Variant is passed picks the form.
 */
#include "json/flatbuffer_json.h"

#include "json/typed_json.h"
#include "json/untyped_json.h"

namespace orvane::json {

OvResult FlatbufferJson::generateJson(const Variant& value, const Variant& type, std::string& json,
                                      int32_t indentStep) {
  return generateTypedJson(value, type, json, indentStep);
}

OvResult FlatbufferJson::generateJson(const Variant& value, std::string& json, int32_t indentStep) {
  return generateUntypedJson(value, json, indentStep);
}

OvResult FlatbufferJson::compileSchema(const std::string& schemaText, Variant& type, std::string& detail) {
  // Without the qualifier the name would resolve to this member, which takes the same arguments,
  // and the call would recurse without end.
  return json::compileSchema(schemaText, type, detail);
}

OvResult FlatbufferJson::parseJson(const std::string& json, const Variant& type, Variant& value, std::string& detail) {
  return parseTypedJson(json, type, value, detail);
}

OvResult FlatbufferJson::parseJson(const std::string& json, Variant& value, std::string& detail) {
  return parseUntypedJson(json, value, detail);
}

}  // namespace orvane::json
