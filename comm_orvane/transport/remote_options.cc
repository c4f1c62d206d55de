/*
 * Turns remote strings and per-call option strings into settings through one shared list parser. A
 * login is cut off the front first, and what remains must be empty or start with '?'. Values are
 * stored as each item is read, so a refusal further on leaves the earlier ones in place.
 */
#include "transport/remote_options.h"

#include <cstdlib>
#include <string_view>

#include "transport/query_items.h"
#include "transport/remote_login.h"

namespace orvane::transport {
namespace {

bool parseNumber(std::string_view text, uint64_t limit, uint64_t& out) {
  // Ten digits are enough for UINT32_MAX (4294967295) and cannot overflow the 64-bit sum. Leading
  // zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > limit) return false;
  out = value;
  return true;
}

bool parseMs(std::string_view text, uint32_t& out) {
  uint64_t value = 0;
  if (!parseNumber(text, UINT32_MAX, value) || value == 0) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

// "key=value&key=value": requestTimeout, and brokerUid, inProcess and spinUs where
// `remote` is given.
bool parseOptionList(std::string_view list, uint32_t& requestTimeoutMs, RemoteOptions* remote) {
  return forEachQueryItem(list, [&](std::string_view key, std::string_view value) {
    uint64_t uid = 0;
    if (key == "requestTimeout") return parseMs(value, requestTimeoutMs);
    // The limit shuts out UINT32_MAX, which as a uid_t is -1, the "no user" value of system calls.
    // Each brokerUid adds to the list, whereas a repeated key of another kind overwrites.
    if (key == "brokerUid" && remote != nullptr && parseNumber(value, UINT32_MAX - 1, uid)) {
      remote->trustedBrokerUids.push_back(static_cast<uid_t>(uid));
      return true;
    }
    if (key == "inProcess" && remote != nullptr && (value == "0" || value == "1")) {
      remote->inProcess = value == "1";
      return true;
    }
    if (key == "spinUs" && remote != nullptr) return parseSpinUs(value, remote->spinUs);
    return false;
  });
}

}  // namespace

bool parseSpinUs(std::string_view text, uint32_t& spinUs) {
  uint64_t value = 0;
  if (!parseNumber(text, kMaxSpinUs, value)) return false;
  spinUs = static_cast<uint32_t>(value);
  return true;
}

bool parseIpcRemote(const std::string& remote, RemoteOptions& settings, Credentials& login) {
  constexpr std::string_view kScheme = "ipc://";
  const std::string_view text(remote);
  if (text.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = text.substr(kScheme.size());
  // The password may hold '@' only percent-encoded, so the last '@' before the options ends it.
  const size_t at = rest.substr(0, rest.find('?')).rfind('@');
  if (at != std::string_view::npos) {
    if (!parseRemoteLogin(rest.substr(0, at), login)) return false;
    rest.remove_prefix(at + 1);
  }
  if (rest.empty()) return true;
  if (rest.front() != '?') return false;
  return parseOptionList(rest.substr(1), settings.requestTimeoutMs, &settings);
}

OvResult parseCallOptions(const std::string& options, uint32_t& requestTimeoutMs) {
  if (options.empty()) return OV_OK;
  // Without a RemoteOptions to fill, requestTimeout is the only key accepted.
  return parseOptionList(options, requestTimeoutMs, nullptr) ? OV_OK : OV_INVALID_VALUE;
}

}  // namespace orvane::transport
