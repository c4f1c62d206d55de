// JSON conversion of Variants. A "type" Variant is a "flatbuffers" Variant
// holding a binary schema (.bfbs) whose root table describes the value.
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

class IFlatbufferJson {
 public:
  virtual ~IFlatbufferJson() = default;

  // indentStep < 0 writes compact JSON.
  virtual OvResult generateJson(const Variant& value, const Variant& type, std::string& json, int32_t indentStep) = 0;
  virtual OvResult generateJson(const Variant& value, std::string& json, int32_t indentStep) = 0;
  // Compiles schema text (.fbs) into a binary schema "flatbuffers" Variant.
  virtual OvResult compileSchema(const std::string& schemaText, Variant& type, std::string& detail) = 0;
  virtual OvResult parseJson(const std::string& json, const Variant& type, Variant& value, std::string& detail) = 0;
  virtual OvResult parseJson(const std::string& json, Variant& value, std::string& detail) = 0;
};

}  // namespace orvane
