/*
 * Loads the two sample files on first use and wraps their bytes, as it does those of fuzz inputs,
 * in Flatbuffers Variants through flatbuffersOf.
 */
#include "sample_schema.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvane::fuzz {

namespace {

Variant readSample(const char* name) {
  const std::string path = std::string(ORVANE_FUZZ_SAMPLE_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also yields no bytes, so this catches both missing and empty
  // samples.
  if (bytes.empty()) {
    std::fprintf(stderr, "sample %s is missing\n", path.c_str());
    std::abort();
  }
  return flatbuffersOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

Variant flatbuffersOf(const uint8_t* bytes, size_t size) {
  Variant value;
  if (size > 0) value.setFromBytes(VariantType::Flatbuffers, bytes, size);
  return value;
}

const Variant& sampleSchema() {
  // Function-local static: the file is read on the first call only.
  static const Variant schema = readSample("drive.bfbs");
  return schema;
}

const Variant& sampleValue() {
  static const Variant value = readSample("drive.bin");
  return value;
}

}  // namespace orvane::fuzz
