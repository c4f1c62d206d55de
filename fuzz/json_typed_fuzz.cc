// Fuzz target: conversions with a type, as readJson and writeJson run them
// against a node's binary schema. The first byte chooses what comes from
// outside: JSON text for the sample schema, a value for the sample schema,
// or the schema itself (then used with the sample value and its JSON). Every
// outcome is a code; what is accepted goes through the generator and the
// parser again.
#include <string>

#include "body_fields.h"
#include "fuzz_input.h"
#include "json/checked_schema.h"
#include "json/typed_json.h"
#include "sample_schema.h"

namespace {

using orvane::Variant;
namespace json = orvane::json;

void fromText(const std::string& text, const Variant& type) {
  Variant value;
  std::string detail;
  if (ovIsBad(json::parseTypedJson(text, type, value, detail))) return;
  std::string generated;
  if (ovIsBad(json::generateTypedJson(value, type, generated, 2))) return;
  Variant again;
  json::parseTypedJson(generated, type, again, detail);
  orvane::fuzz::consume(generated.size());
}

void fromValue(const Variant& value, const Variant& type) {
  std::string generated;
  if (ovIsBad(json::generateTypedJson(value, type, generated, 0))) return;
  fromText(generated, type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvane::fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.takeByte() % 3;
  const Variant bytes = orvane::fuzz::flatbuffersOf(input.rest(), input.restSize());
  if (mode == 0) {
    fromText(std::string(reinterpret_cast<const char*>(input.rest()), input.restSize()), orvane::fuzz::sampleSchema());
  } else if (mode == 1) {
    fromValue(bytes, orvane::fuzz::sampleSchema());
  } else {
    std::string detail;
    if (json::checkSchema(bytes, detail) == nullptr) return 0;
    fromValue(orvane::fuzz::sampleValue(), bytes);
    fromText("{}", bytes);
  }
  return 0;
}
