/*
 * Prints stored values as JSON lines for addresses given on the command line. The link must be up
 * and the bucket open before anything is printed; after that a bad address costs only its own
 * line. The site is probed once, so all lines of a run agree on whether they are stale.
 */
#include "bridge/last_values_command.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "bridge/last_value.h"
#include "bridge/message_codec.h"
#include "bridge/subject_mapping.h"

namespace orvane::bridge {

namespace {

constexpr int64_t kWaitMs = 2000;
constexpr int64_t kProbeMs = 1000;
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Numbers, text and truth values as JSON; 64-bit integers as strings, to
// stay exact; anything else by its size.
std::string jsonValue(const Variant& value) {
  char number[64];
  switch (value.type()) {
    case VariantType::String:
      // The last byte counted by byteSize() is left out of the text. The check on 0 keeps an empty
      // value from wrapping round to a huge length.
      return jsonText(
          std::string_view(static_cast<const char*>(value.data()), value.byteSize() > 0 ? value.byteSize() - 1 : 0));
    case VariantType::Int64:
    case VariantType::UInt64:
    case VariantType::Timestamp: {
      uint64_t bits = 0;
      value.getUInt64(bits);
      // Signed values have a read of their own, so a negative number keeps its sign.
      if (value.type() == VariantType::Int64) {
        int64_t signedBits = 0;
        value.getInt64(signedBits);
        return "\"" + std::to_string(signedBits) + "\"";
      }
      return "\"" + std::to_string(bits) + "\"";
    }
    case VariantType::Bool8: {
      bool truth = false;
      value.getBool8(truth);
      return truth ? "true" : "false";
    }
    case VariantType::Float:
    case VariantType::Double: {
      double real = 0;
      value.getDouble(real);
      // 17 significant digits let a finite double be read back unchanged; 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(number, sizeof number, "%.17g", real);
      return number;
    }
    case VariantType::Unknown:
      return "null";
    default: {
      int64_t integer = 0;
      // Whatever type converts to an integer prints as a bare number; the rest show only their
      // byte count.
      if (ovIsGood(value.getInt64(integer))) return std::to_string(integer);
      return "{\"bytes\":" + std::to_string(value.byteSize()) + "}";
    }
  }
}

// True when some bridge of the site answers a read of its root.
bool siteAnswers(NatsLink& link, const std::string& site) {
  Bytes body;
  encodeNodeRequest(nullptr, body);
  natsMsg* reply = nullptr;
  // The reply is not decoded: even a refusal proves that a bridge is there. No reply within
  // kProbeMs counts as no answer.
  const natsStatus status =
      natsConnection_Request(&reply, link.connection(), nodeSubject(site, NodeOperation::Browse, "").c_str(),
                             body.data(), static_cast<int>(body.size()), kProbeMs);
  NatsMsgHandle owned(reply);
  return status == NATS_OK && !natsMsg_IsNoResponders(reply);
}

}  // namespace

int printLastValues(NatsLink& link, const BridgeOptions& options) {
  // At most 40 sleeps of 50 ms; a link that is already up costs none.
  for (int64_t waited = 0; !link.connected() && waited < kWaitMs; waited += 50) nats_Sleep(50);
  if (!link.connected()) {
    std::fprintf(stderr, "orvane-bridge: no NATS server answers\n");
    return 1;
  }
  jsCtx* js = nullptr;
  kvStore* store = nullptr;
  const std::string bucket = bucketName(options.site);
  jsOptions jsOptions;
  jsOptions_Init(&jsOptions);
  if (!options.jetStreamDomain.empty()) jsOptions.Domain = options.jetStreamDomain.c_str();
  if (natsConnection_JetStream(&js, link.connection(), &jsOptions) != NATS_OK) return 1;
  // Declared before the store's handle, so the context is released after the store.
  JetStreamHandle ownedJs(js);
  if (js_KeyValue(&store, js, bucket.c_str()) != NATS_OK) {
    std::fprintf(stderr, "orvane-bridge: no bucket %s\n", bucket.c_str());
    return 1;
  }
  KeyValueHandle ownedStore(store);
  const bool stale = !siteAnswers(link, options.site);
  int status = 0;
  for (const std::string& address : options.addresses) {
    kvEntry* entry = nullptr;
    LastValue last;
    // The entry is decoded only if the get succeeded. A missing key and an unreadable record print
    // the same line and make the exit status 1, and the loop goes on to the next address.
    if (kvStore_Get(&entry, store, lastValueKey(address).c_str()) != NATS_OK ||
        ovIsBad(decodeLastValue(static_cast<const uint8_t*>(kvEntry_Value(entry)),
                                static_cast<size_t>(kvEntry_ValueLen(entry)), last))) {
      KeyValueEntryHandle owned(entry);
      std::printf("{\"address\":%s,\"code\":\"OV_INVALID_ADDRESS\"}\n", jsonText(address).c_str());
      status = 1;
      continue;
    }
    KeyValueEntryHandle owned(entry);
    const OvResult code = stale ? OV_RESOURCE_UNAVAILABLE : last.code;
    // 10000 ticks make a millisecond: 15000000 ticks past the epoch print as 1500. A time before
    // 1970, or an unset 0, prints as 0 instead of wrapping round.
    const uint64_t unixMs = last.timestamp > kUnixEpochTicks ? (last.timestamp - kUnixEpochTicks) / 10000 : 0;
    std::printf("{\"address\":%s,\"type\":\"%s\",\"value\":%s,\"timestamp\":%" PRIu64
                ",\"code\":\"%s\",\"stale\":%s}\n",
                jsonText(address).c_str(), last.value.typeName(), jsonValue(last.value).c_str(), unixMs,
                ovResultName(code), stale ? "true" : "false");
  }
  return status;
}

}  // namespace orvane::bridge
