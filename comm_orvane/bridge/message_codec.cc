/*
 * Turns node and bulk requests and their replies into flat byte bodies and back. Each encoder
 * writes the version word and then its fields, and the matching decoder reads the same fields in
 * the same order, so the two must change together. A decoder stops at the first field it cannot
 * read, and returns OV_OK only when the body ends right after the last one. No state is kept
 * between calls; the caller owns the buffers and the results.
 */
#include "bridge/message_codec.h"

#include "protocol/body_reader.h"
#include "protocol/body_writer.h"

namespace orvane::bridge {

using protocol::BodyReader;
using protocol::BodyWriter;

namespace {

// Compared as a whole word, so a change to the order or width of the fields below needs a new
// number here.
constexpr uint32_t kBodyVersion = 0x4F564201;  // "OVB", 1
// Written in place of a null value, so the value field is present in every body and decoders need
// no flag for it.
const Variant kNoValue;

void putHeader(BodyWriter& writer) { writer.putU32(kBodyVersion); }

OvResult checkHeader(BodyReader& reader) {
  uint32_t version = 0;
  if (!reader.getU32(version)) return OV_COMM_PROTOCOL_ERROR;
  return version == kBodyVersion ? OV_OK : OV_VERSION_MISMATCH;
}

// Bytes left over after the last field mean that the two sides disagree about the layout, so they
// fail the body.
OvResult finish(const BodyReader& reader) { return reader.atEnd() ? OV_OK : OV_COMM_PROTOCOL_ERROR; }

void putCode(BodyWriter& writer, OvResult code) { writer.putU32(static_cast<uint32_t>(code)); }

// Leaves `code` untouched when the word cannot be read.
bool getCode(BodyReader& reader, OvResult& code) {
  uint32_t raw = 0;
  if (!reader.getU32(raw)) return false;
  code = static_cast<OvResult>(raw);
  return true;
}

// An entry count that the remaining bytes could hold at all, so a forged
// count cannot make the reader reserve memory it will never fill.
bool getCount(BodyReader& reader, size_t leastEntryBytes, uint32_t& count) {
  // The count is read first, so remaining() covers the entries alone. With entries of at least 10
  // bytes and 100 bytes left, a count of 10 passes and 11 fails. The 64-bit product keeps a huge
  // count from wrapping round to a small number where size_t has 32 bits.
  return reader.getU32(count) && uint64_t{count} * leastEntryBytes <= reader.remaining();
}

}  // namespace

void encodeNodeRequest(const Variant* value, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  putHeader(writer);
  writer.putValue(value ? *value : kNoValue);
}

OvResult decodeNodeRequest(const uint8_t* data, size_t size, Variant& value) {
  BodyReader reader(data, size);
  // Nothing after the version word is read on a mismatch, since another version may lay out its
  // fields differently.
  if (const OvResult header = checkHeader(reader); ovIsBad(header)) return header;
  if (const OvResult got = reader.getValue(value); ovIsBad(got)) return got;
  return finish(reader);
}

void encodeNodeReply(OvResult code, const Variant* value, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  putHeader(writer);
  putCode(writer, code);
  writer.putValue(value ? *value : kNoValue);
}

// Two results come back: the return value says whether the body could be read, `code` what the
// other side answered. `code` may already be set when the value after it fails, so look at the
// return value first.
OvResult decodeNodeReply(const uint8_t* data, size_t size, OvResult& code, Variant& value) {
  BodyReader reader(data, size);
  if (const OvResult header = checkHeader(reader); ovIsBad(header)) return header;
  if (!getCode(reader, code)) return OV_COMM_PROTOCOL_ERROR;
  if (const OvResult got = reader.getValue(value); ovIsBad(got)) return got;
  return finish(reader);
}

void encodeBulkRequest(const std::vector<BulkRequest>& requests, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  putHeader(writer);
  writer.putU32(static_cast<uint32_t>(requests.size()));
  for (const BulkRequest& request : requests) {
    writer.putString(request.address);
    writer.putValue(request.value);
  }
}

OvResult decodeBulkRequest(const uint8_t* data, size_t size, std::vector<BulkRequest>& requests) {
  BodyReader reader(data, size);
  if (const OvResult header = checkHeader(reader); ovIsBad(header)) return header;
  uint32_t count = 0;
  // The smallest entry is an empty address, just its 4-byte length, and a value header with no
  // bytes behind it.
  if (!getCount(reader, 4 + protocol::kValueHeaderSize, count)) return OV_COMM_PROTOCOL_ERROR;
  requests.clear();
  // Runs only after the count has passed. A later failure leaves the vector at full size with its
  // last entries unfilled, so it is usable only on OV_OK.
  requests.resize(count);
  for (BulkRequest& request : requests) {
    if (!reader.getString(request.address)) return OV_COMM_PROTOCOL_ERROR;
    if (const OvResult got = reader.getValue(request.value); ovIsBad(got)) return got;
  }
  return finish(reader);
}

void encodeBulkReply(OvResult code, const std::vector<BulkResult>& results, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  putHeader(writer);
  putCode(writer, code);
  writer.putU32(static_cast<uint32_t>(results.size()));
  for (const BulkResult& result : results) {
    putCode(writer, result.result);
    writer.putU64(result.timestamp);
    writer.putString(result.address);
    writer.putValue(result.value);
  }
}

OvResult decodeBulkReply(const uint8_t* data, size_t size, OvResult& code, std::vector<BulkResult>& results) {
  BodyReader reader(data, size);
  if (const OvResult header = checkHeader(reader); ovIsBad(header)) return header;
  uint32_t count = 0;
  // The smallest result: 4 bytes of code, 8 of timestamp, 4 of address length, and a bare value
  // header.
  if (!getCode(reader, code) || !getCount(reader, 4 + 8 + 4 + protocol::kValueHeaderSize, count))
    return OV_COMM_PROTOCOL_ERROR;
  results.clear();
  results.resize(count);
  for (BulkResult& result : results) {
    // The || chain reads in the order encodeBulkReply writes, and stops at the first field that is
    // cut short.
    if (!getCode(reader, result.result) || !reader.getU64(result.timestamp) || !reader.getString(result.address))
      return OV_COMM_PROTOCOL_ERROR;
    if (const OvResult got = reader.getValue(result.value); ovIsBad(got)) return got;
  }
  return finish(reader);
}

}  // namespace orvane::bridge
