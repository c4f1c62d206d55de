// The system's JSON converter: Variants without a type in the untyped form
// (untyped_json.h), FlatBuffers values with their binary schema
// (typed_json.h). Stateless: safe to call from any thread at once.
#pragma once

#include "middleware/i_flatbuffer_json.h"

namespace orvane::json {

class FlatbufferJson final : public IFlatbufferJson {
 public:
  OvResult generateJson(const Variant& value, const Variant& type, std::string& json, int32_t indentStep) override;
  OvResult generateJson(const Variant& value, std::string& json, int32_t indentStep) override;
  OvResult compileSchema(const std::string& schemaText, Variant& type, std::string& detail) override;
  OvResult parseJson(const std::string& json, const Variant& type, Variant& value, std::string& detail) override;
  OvResult parseJson(const std::string& json, Variant& value, std::string& detail) override;
};

}  // namespace orvane::json
