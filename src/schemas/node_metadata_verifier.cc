/*
 * Checks that a Variant holds a well-formed NodeMetadata buffer and returns its root table, which
 * points into the Variant's own data and is usable only while that data stays in place.
 */
#include "schemas/node_metadata_verifier.h"

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <cstring>

namespace schemas {

namespace {

constexpr uint64_t kSmallestBuffer = 12;
constexpr uint64_t kLargestBuffer = 0x7FFFFFFE;

}  // namespace

const orvane::schemas::NodeMetadata* verifiedNodeMetadata(const orvane::Variant& metadata) {
  if (metadata.type() != orvane::VariantType::Flatbuffers || metadata.data() == nullptr) return nullptr;
  const uint64_t size = metadata.byteSize();
  if (size < kSmallestBuffer || size > kLargestBuffer) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(metadata.data());
  // Read as signed, so offsets from 0x80000000 up turn negative and are refused together with
  // zero; in a 12-byte buffer, 1 to 11 go on to the verifier.
  int32_t root = 0;
  std::memcpy(&root, bytes, sizeof root);
  if (root <= 0 || static_cast<uint64_t>(root) > size - 1) return nullptr;
  flatbuffers::Verifier::Options options;
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  options.check_nested_flatbuffers = true;
  flatbuffers::Verifier verifier(bytes, static_cast<size_t>(size), options);
  if (!orvane::schemas::VerifyNodeMetadataBuffer(verifier)) return nullptr;
  return orvane::schemas::GetNodeMetadata(bytes);
}

}  // namespace schemas
