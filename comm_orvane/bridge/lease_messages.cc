/*
 * Encodes and decodes the lease request, its reply and the change batch. Each body opens with the
 * same version word, and each decoder mirrors its encoder field by field, stops at the first error
 * and accepts no bytes left over. A decoder's output counts only when it returns OV_OK, since
 * earlier fields may be filled before a later one fails.
 */
#include "bridge/lease_messages.h"

#include "protocol/body_reader.h"
#include "protocol/body_writer.h"

namespace orvane::bridge {

using protocol::BodyReader;
using protocol::BodyWriter;

namespace {

constexpr uint32_t kLeaseVersion = 0x4F564C01;  // "OVL", 1

// A body too short for the version word is malformed; a different version gets a code of its own,
// so the caller can tell the two apart.
OvResult checkVersion(BodyReader& reader) {
  uint32_t version = 0;
  if (!reader.getU32(version)) return OV_COMM_PROTOCOL_ERROR;
  return version == kLeaseVersion ? OV_OK : OV_VERSION_MISMATCH;
}

OvResult finish(const BodyReader& reader) { return reader.atEnd() ? OV_OK : OV_COMM_PROTOCOL_ERROR; }

}  // namespace

void encodeLeaseRequest(const LeaseRequest& request, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  writer.putU32(kLeaseVersion);
  writer.putString(request.leaseId);
  writer.putString(request.changeSubject);
  writer.putU32(request.leaseMs);
  writer.putU32(request.samplingMs);
  // A count of 0 is valid and is how a request ends a lease.
  writer.putU32(static_cast<uint32_t>(request.addresses.size()));
  for (const std::string& address : request.addresses) writer.putString(address);
}

OvResult decodeLeaseRequest(const uint8_t* data, size_t size, LeaseRequest& request) {
  BodyReader reader(data, size);
  if (const OvResult version = checkVersion(reader); ovIsBad(version)) return version;
  uint32_t count = 0;
  // The count is checked before it sizes the list: at 4 bytes or more per address, 40 bytes left
  // allow at most 10. A false count therefore cannot cause a huge allocation.
  if (!reader.getString(request.leaseId) || !reader.getString(request.changeSubject) ||
      !reader.getU32(request.leaseMs) || !reader.getU32(request.samplingMs) || !reader.getU32(count) ||
      count > reader.remaining() / 4)
    return OV_COMM_PROTOCOL_ERROR;
  request.addresses.resize(count);
  for (std::string& address : request.addresses)
    if (!reader.getString(address)) return OV_COMM_PROTOCOL_ERROR;
  return finish(reader);
}

void encodeLeaseReply(const LeaseReply& reply, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  writer.putU32(kLeaseVersion);
  writer.putU32(static_cast<uint32_t>(reply.code));
  writer.putString(reply.renewSubject);
}

// The return value tells whether the body could be read; the exporter's own verdict is in
// reply.code, which may be bad when this returns OV_OK.
OvResult decodeLeaseReply(const uint8_t* data, size_t size, LeaseReply& reply) {
  BodyReader reader(data, size);
  if (const OvResult version = checkVersion(reader); ovIsBad(version)) return version;
  uint32_t code = 0;
  if (!reader.getU32(code) || !reader.getString(reply.renewSubject)) return OV_COMM_PROTOCOL_ERROR;
  reply.code = static_cast<OvResult>(code);
  return finish(reader);
}

void encodeChangeBatch(const ChangeBatch& batch, Bytes& out) {
  out.clear();
  BodyWriter writer(out);
  writer.putU32(kLeaseVersion);
  writer.putString(batch.leaseId);
  // Numbered by the caller, which may encode the same batch again after changing an entry.
  writer.putU64(batch.sequence);
  writer.putU32(static_cast<uint32_t>(batch.entries.size()));
  for (const ChangeEntry& entry : batch.entries) {
    writer.putString(entry.address);
    writer.putU32(static_cast<uint32_t>(entry.code));
    writer.putValue(entry.value);
  }
}

OvResult decodeChangeBatch(const uint8_t* data, size_t size, ChangeBatch& batch) {
  BodyReader reader(data, size);
  if (const OvResult version = checkVersion(reader); ovIsBad(version)) return version;
  uint32_t count = 0;
  // The same bound as for addresses, with at least 4 bytes for the address, 4 for the code and a
  // value header per entry.
  if (!reader.getString(batch.leaseId) || !reader.getU64(batch.sequence) || !reader.getU32(count) ||
      count > reader.remaining() / (4 + 4 + protocol::kValueHeaderSize))
    return OV_COMM_PROTOCOL_ERROR;
  batch.entries.resize(count);
  for (ChangeEntry& entry : batch.entries) {
    uint32_t code = 0;
    if (!reader.getString(entry.address) || !reader.getU32(code)) return OV_COMM_PROTOCOL_ERROR;
    entry.code = static_cast<OvResult>(code);
    // The reader's own code is passed on here, not replaced by a protocol error.
    if (const OvResult got = reader.getValue(entry.value); ovIsBad(got)) return got;
  }
  return finish(reader);
}

}  // namespace orvane::bridge
