#include "schemas/subscription_properties_check.h"

#include <cstring>

#include "schemas/subscription_properties_generated.h"

namespace schemas {

namespace {

// The verifier only asserts its size limit, and asserts vanish in release
// builds: such buffers are refused before it sees them.
constexpr uint64_t kMaxVerifiableSize = 0x7FFFFFFFULL;
// Root offset and the smallest table with its vtable.
constexpr uint64_t kMinBufferSize = 12;

flatbuffers::Verifier::Options verifierOptions() {
  flatbuffers::Verifier::Options options;
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  options.check_nested_flatbuffers = true;
  // Failures are reported, never asserted: FLATBUFFERS_DEBUG_VERIFICATION_FAILURE stays undefined.
  return options;
}

}  // namespace

OvResult verifySubscriptionProperties(const orvane::Variant& properties) {
  if (properties.type() != orvane::VariantType::Flatbuffers || properties.data() == nullptr) return OV_TYPE_MISMATCH;
  const uint64_t size = properties.byteSize();
  if (size < kMinBufferSize || size >= kMaxVerifiableSize) return OV_TYPE_MISMATCH;
  const auto* bytes = static_cast<const uint8_t*>(properties.data());
  uint32_t root = 0;
  std::memcpy(&root, bytes, sizeof(root));
  if (root == 0 || static_cast<int32_t>(root) < 0 || root > size - 1) return OV_TYPE_MISMATCH;
  flatbuffers::Verifier verifier(bytes, static_cast<size_t>(size), verifierOptions());
  return orvane::schemas::VerifySubscriptionPropertiesBuffer(verifier) ? OV_OK : OV_TYPE_MISMATCH;
}

std::string subscriptionId(const orvane::Variant& properties) {
  const auto* table = orvane::schemas::GetSubscriptionProperties(properties.data());
  const flatbuffers::String* id = table->id();
  if (id == nullptr) return {};
  const char* text = id->c_str();
  return std::string(text, ::strnlen(text, id->size()));
}

}  // namespace schemas
