// Fuzz target: JSON text without a type, as writeJson hands it to the
// converter. What the parser accepts must come back unchanged through the
// generator and the parser again: the same type and the same bytes.
#include <cstring>
#include <string>

#include "body_fields.h"
#include "json/untyped_json.h"
#include "variant/variant.h"

namespace {

bool sameValue(const orvane::Variant& a, const orvane::Variant& b) {
  if (a.type() != b.type()) return false;
  if (a.type() == orvane::VariantType::ArString) {
    if (a.stringCount() != b.stringCount()) return false;
    for (uint64_t i = 0; i < a.stringCount(); ++i) {
      if (std::strcmp(a.stringTable()[i], b.stringTable()[i]) != 0) return false;
    }
    return true;
  }
  return a.byteSize() == b.byteSize() && (a.byteSize() == 0 || std::memcmp(a.data(), b.data(), a.byteSize()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvane::Variant value;
  std::string detail;
  if (ovIsBad(orvane::json::parseUntypedJson(text, value, detail))) return 0;
  std::string json;
  if (ovIsBad(orvane::json::generateUntypedJson(value, json, 0))) __builtin_trap();
  orvane::Variant again;
  if (ovIsBad(orvane::json::parseUntypedJson(json, again, detail)) || !sameValue(value, again)) __builtin_trap();
  orvane::fuzz::consume(json.size());
  return 0;
}
