/*
 * Writes values in the byte layout that message bodies use: a 32-bit type, a 64-bit byte count,
 * then the data. String lists are packed into that data as zero-terminated strings and can be
 * split again here. The clock function stands apart and keeps no state.
 */
#include "broker/value_encoding.h"

#include <chrono>

#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "variant/variant.h"

namespace orvane::broker {

std::vector<uint8_t> encodeValue(const protocol::ValueView& view) {
  std::vector<uint8_t> value;
  value.reserve(protocol::kValueHeaderSize + view.size);
  protocol::BodyWriter writer(value);
  writer.putI32(static_cast<int32_t>(view.type));
  writer.putU64(view.size);
  writer.putBytes(view.data, static_cast<size_t>(view.size));
  return value;
}

std::vector<uint8_t> encodeNoValue() {
  std::vector<uint8_t> body;
  protocol::BodyWriter writer(body);
  writer.putI32(static_cast<int32_t>(VariantType::Unknown));
  writer.putU64(0);
  return body;
}

std::vector<uint8_t> encodeStringList(const std::vector<std::string>& names) {
  size_t total = 0;
  // Each name takes its bytes plus a terminator: "ab" and "c" make 3 + 2 = 5.
  for (const std::string& name : names) total += name.size() + 1;
  std::vector<uint8_t> body;
  body.reserve(protocol::kValueHeaderSize + total);
  protocol::BodyWriter writer(body);
  writer.putI32(static_cast<int32_t>(VariantType::ArString));
  writer.putU64(total);
  for (const std::string& name : names) {
    writer.putBytes(name.data(), name.size());
    body.push_back(0);
  }
  return body;
}

// Appends to `names` without clearing it; on false nothing has been added.
bool decodeStringList(const std::vector<uint8_t>& value, std::vector<std::string>& names) {
  protocol::BodyReader reader(value.data(), value.size());
  protocol::ValueView view;
  if (!reader.getValueView(view) || !reader.atEnd() || view.type != VariantType::ArString) return false;
  const char* text = reinterpret_cast<const char*>(view.data);
  size_t start = 0;
  // Each zero byte ends a string, so "a\0\0b" gives "a", an empty string and "b". A name that
  // itself holds a zero byte would come back as two.
  for (size_t i = 0; i < view.size; ++i) {
    if (text[i] != '\0') continue;
    names.emplace_back(text + start, i - start);
    start = i + 1;
  }
  // The last string may lack its terminator.
  if (start < view.size) names.emplace_back(text + start, view.size - start);
  return true;
}

uint64_t currentTimestamp() {
  const auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
  // A period of 1/10000000 s is 100 ns.
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(sinceUnix);
  // The epoch offset is in milliseconds, and one millisecond is 10000 ticks.
  return static_cast<uint64_t>(ticks.count()) + static_cast<uint64_t>(kUnixEpochMsFrom1601) * 10000u;
}

}  // namespace orvane::broker
