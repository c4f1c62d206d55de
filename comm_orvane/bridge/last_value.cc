/*
 * Names where a site's last values are kept and turns each stored record into bytes and back. The
 * decoder reads the fields in the order the encoder writes them, so the two change together, and
 * the version word with them.
 */
#include "bridge/last_value.h"

#include <chrono>

#include "bridge/subject_mapping.h"
#include "protocol/body_reader.h"
#include "protocol/body_writer.h"

namespace orvane::bridge {

namespace {

constexpr uint32_t kLastValueVersion = 0x4F564B01;  // "OVK", 1
// 1601-01-01 to 1970-01-01 in 100 ns ticks.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

}  // namespace

std::string bucketName(std::string_view site) { return "ovb_" + std::string(site); }

std::string lastValueKey(std::string_view address) {
  std::string key(kRootToken);
  // The root's empty address gives the root token alone, with no trailing dot.
  if (!address.empty()) {
    key += '.';
    key += escapeAddress(address);
  }
  return key;
}

uint64_t ticksNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A microsecond is 10 ticks: one second after the Unix epoch gives 116444736010000000.
  return kUnixEpochTicks +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
}

void encodeLastValue(const LastValue& last, Bytes& out) {
  out.clear();
  protocol::BodyWriter writer(out);
  writer.putU32(kLastValueVersion);
  writer.putU32(static_cast<uint32_t>(last.code));
  writer.putU64(last.timestamp);
  writer.putValue(last.value);
}

// `last` may be partly filled on failure. Bytes left over after the value also make the record an
// error.
OvResult decodeLastValue(const uint8_t* data, size_t size, LastValue& last) {
  protocol::BodyReader reader(data, size);
  uint32_t version = 0;
  uint32_t code = 0;
  if (!reader.getU32(version)) return OV_COMM_PROTOCOL_ERROR;
  if (version != kLastValueVersion) return OV_VERSION_MISMATCH;
  if (!reader.getU32(code) || !reader.getU64(last.timestamp)) return OV_COMM_PROTOCOL_ERROR;
  last.code = static_cast<OvResult>(code);
  if (const OvResult got = reader.getValue(last.value); ovIsBad(got)) return got;
  return reader.atEnd() ? OV_OK : OV_COMM_PROTOCOL_ERROR;
}

}  // namespace orvane::bridge
