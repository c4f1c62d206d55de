#include "client/client_json.h"

#include <string_view>

#include "schemas/node_metadata_verifier.h"

namespace {

using orvane::Variant;
using orvane::VariantType;

constexpr const char* kCannotReadType = "can't read type";
constexpr const char* kCannotGenerate = "unable to generate json";

// Binary search of the reference list, which is sorted by role in byte
// order; the roles are compared as whole byte strings, NULs included.
const orvane::schemas::NodeReference* findReference(
    const flatbuffers::Vector<flatbuffers::Offset<orvane::schemas::NodeReference>>& references, std::string_view role) {
  uint32_t low = 0;
  uint32_t high = references.size();
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const auto* entry = references.Get(middle);
    const std::string_view key(entry->role()->data(), entry->role()->size());
    const int order = key.compare(role);
    if (order == 0) return entry;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return nullptr;
}

const char* fallbackRole(std::string_view role) {
  if (role == "readInType" || role == "readOutType") return "readType";
  if (role == "writeInType" || role == "writeOutType") return "writeType";
  return nullptr;
}

}  // namespace

OvResult ClientJson::lookupTypeAddress(const std::string& address, const std::string& role, std::string& typeAddress,
                                       const std::string& trailing) {
  Variant metadata;
  const OvResult code = client_->readMetadataSync(address, metadata, trailing);
  if (ovIsBad(code)) return code;
  const auto* root = schemas::verifiedNodeMetadata(metadata);
  if (root == nullptr) return OV_TYPE_MISMATCH;
  if (root->references() == nullptr) return OV_INVALID_ADDRESS;
  const auto* found = findReference(*root->references(), role);
  if (found == nullptr) {
    if (const char* fallback = fallbackRole(role)) found = findReference(*root->references(), fallback);
  }
  // A reference that names no address serves no role.
  if (found == nullptr || found->target() == nullptr) return OV_INVALID_ADDRESS;
  typeAddress = found->target()->str();
  return code;
}

OvResult ClientJson::readType(const std::string& address, const char* role, Variant& type, std::string& detail,
                              const std::string& trailing) {
  std::string typeAddress;
  OvResult code = lookupTypeAddress(address, role, typeAddress, trailing);
  if (!ovIsBad(code)) code = client_->readSync(typeAddress, type, trailing);
  if (ovIsBad(code)) detail = kCannotReadType;
  return code;
}

OvResult ClientJson::run(Operation operation, const std::string& address, std::string& json, std::string& detail,
                         int32_t indentStep, const std::string& trailing) {
  const bool isRead = operation == Operation::Read;
  Variant value;
  if (!json.empty()) {
    if (!ovIsBad(converter_->parseJson(json, value, detail))) {
      detail.clear();
    } else {
      Variant inputType;
      OvResult code = readType(address, isRead ? "readInType" : "writeInType", inputType, detail, trailing);
      if (ovIsBad(code)) return code;
      code = converter_->parseJson(json, inputType, value, detail);
      if (ovIsBad(code)) return code;
      detail.clear();
    }
  }

  // The middleware leaves its answer in `value`.
  const OvResult called = isRead ? client_->readSync(address, value, trailing) : client_->writeSync(address, value, "");
  if (ovIsBad(called)) return called;

  const OvResult untyped =
      value.type() == VariantType::Unknown ? OV_OK : converter_->generateJson(value, json, indentStep);
  if (!ovIsBad(untyped)) {
    detail.clear();
    return OV_OK;
  }
  // Only a value without an untyped form (a FlatBuffers table) needs its
  // type; any other failure, such as text that is not UTF-8, is the value's.
  if (untyped != OV_TYPE_MISMATCH) {
    detail = kCannotGenerate;
    return untyped;
  }
  Variant outputType;
  OvResult code = readType(address, isRead ? "readOutType" : "writeOutType", outputType, detail, trailing);
  if (ovIsBad(code)) return code;
  code = converter_->generateJson(value, outputType, json, indentStep);
  if (ovIsBad(code))
    detail = kCannotGenerate;
  else
    detail.clear();
  return code;
}

OvResult ClientJson::readJson(const std::string& address, std::string& json, std::string& detail, int32_t indentStep,
                              const std::string& trailing) {
  return run(Operation::Read, address, json, detail, indentStep, trailing);
}

OvResult ClientJson::writeJson(const std::string& address, std::string& json, std::string& detail, int32_t indentStep,
                               const std::string& trailing) {
  return run(Operation::Write, address, json, detail, indentStep, trailing);
}
