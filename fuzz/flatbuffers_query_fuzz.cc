// Fuzz target: getDataFromFlatbuffers, whose value, schema and query all come
// from the script. The input is a query (up to its first NUL) and then a
// value read with the sample schema, or, when the first byte says so, a
// schema used with the sample value.
#include <cstring>
#include <string_view>

#include "body_fields.h"
#include "fuzz_input.h"
#include "json/flatbuffers_query.h"
#include "sample_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvane::fuzz::FuzzInput input(data, size);
  const bool fuzzSchema = input.takeByte() & 1;
  const auto* rest = reinterpret_cast<const char*>(input.rest());
  const void* end = std::memchr(rest, '\0', input.restSize());
  const size_t queryLength = end == nullptr ? input.restSize() : static_cast<const char*>(end) - rest;
  const std::string_view query(rest, queryLength);
  input.skip(queryLength + 1);
  const orvane::Variant bytes = orvane::fuzz::flatbuffersOf(input.rest(), input.restSize());
  orvane::Variant result;
  if (fuzzSchema) {
    orvane::json::queryFlatbuffers(orvane::fuzz::sampleValue(), bytes, query, result);
  } else {
    orvane::json::queryFlatbuffers(bytes, orvane::fuzz::sampleSchema(), query, result);
  }
  orvane::fuzz::consume(result.byteSize());
  return 0;
}
