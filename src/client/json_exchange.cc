#include "client/json_exchange.h"

#include <string_view>
#include <utility>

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

JsonExchange::JsonExchange(JsonOperation operation, std::string address, std::string json, int32_t indentStep,
                           orvane::IFlatbufferJson* converter)
    : operation_(operation),
      address_(std::move(address)),
      indentStep_(indentStep),
      converter_(converter),
      json_(std::move(json)) {
  Variant value;
  if (json_.empty()) {
    requestCall(std::move(value));
  } else if (!ovIsBad(converter_->parseJson(json_, value, detail_))) {
    detail_.clear();
    requestCall(std::move(value));
  } else {
    requestMetadata(Stage::InputMetadata);
  }
}

void JsonExchange::answer(OvResult code, Variant&& answeredValue) {
  // Out of request_ first, which the next step overwrites.
  Variant value = std::move(answeredValue);
  const bool isRead = operation_ == JsonOperation::Read;
  switch (stage_) {
    case Stage::InputMetadata:
      requestType(code, value, isRead ? "readInType" : "writeInType", Stage::InputType);
      return;
    case Stage::InputType: {
      if (ovIsBad(code)) return failType(code);
      Variant parsed;
      const OvResult converted = converter_->parseJson(json_, value, parsed, detail_);
      if (ovIsBad(converted)) return finish(converted);
      detail_.clear();
      requestCall(std::move(parsed));
      return;
    }
    case Stage::Call:
      if (ovIsBad(code)) return finish(code);
      called(std::move(value));
      return;
    case Stage::OutputMetadata:
      requestType(code, value, isRead ? "readOutType" : "writeOutType", Stage::OutputType);
      return;
    case Stage::OutputType: {
      if (ovIsBad(code)) return failType(code);
      const OvResult generated = converter_->generateJson(answered_, value, json_, indentStep_);
      if (ovIsBad(generated))
        detail_ = kCannotGenerate;
      else
        detail_.clear();
      finish(generated);
      return;
    }
    case Stage::Done:
      return;
  }
}

void JsonExchange::requestCall(Variant&& value) {
  request_.kind = operation_ == JsonOperation::Read ? JsonRequest::Kind::Read : JsonRequest::Kind::Write;
  request_.address = address_;
  request_.value = std::move(value);
  stage_ = Stage::Call;
}

void JsonExchange::requestMetadata(Stage stage) {
  request_.kind = JsonRequest::Kind::Metadata;
  request_.address = address_;
  request_.value = Variant();
  stage_ = stage;
}

void JsonExchange::requestType(OvResult code, const Variant& metadata, const char* role, Stage stage) {
  if (ovIsBad(code)) return failType(code);
  const auto* root = schemas::verifiedNodeMetadata(metadata);
  if (root == nullptr) return failType(OV_TYPE_MISMATCH);
  if (root->references() == nullptr) return failType(OV_INVALID_ADDRESS);
  const auto* found = findReference(*root->references(), role);
  if (found == nullptr) {
    if (const char* fallback = fallbackRole(role)) found = findReference(*root->references(), fallback);
  }
  // A reference that names no address serves no role.
  if (found == nullptr || found->target() == nullptr) return failType(OV_INVALID_ADDRESS);
  request_.kind = JsonRequest::Kind::Read;
  request_.address = found->target()->str();
  request_.value = Variant();
  stage_ = stage;
}

void JsonExchange::called(Variant&& value) {
  const OvResult untyped =
      value.type() == VariantType::Unknown ? OV_OK : converter_->generateJson(value, json_, indentStep_);
  if (!ovIsBad(untyped)) {
    detail_.clear();
    return finish(OV_OK);
  }
  // Only a value without an untyped form (a FlatBuffers table) needs its
  // type; any other failure, such as text that is not UTF-8, is the value's.
  if (untyped != OV_TYPE_MISMATCH) {
    detail_ = kCannotGenerate;
    return finish(untyped);
  }
  answered_ = std::move(value);
  requestMetadata(Stage::OutputMetadata);
}

void JsonExchange::finish(OvResult code) {
  result_ = code;
  stage_ = Stage::Done;
  request_.value = Variant();
  answered_ = Variant();
}

void JsonExchange::failType(OvResult code) {
  detail_ = kCannotReadType;
  finish(code);
}
