#include "client/client_settings.h"

#include <cstdlib>
#include <string_view>

namespace orvane::client {
namespace {

bool parseNumber(std::string_view text, uint64_t limit, uint64_t& out) {
  // Ten digits are enough for 4294967295 and keep the sum far below the 64-bit limit, so the loop
  // cannot overflow. Leading zeros count as digits.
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

// "key=value&key=value": requestTimeout, and brokerUid and inProcess where
// `remote` is given.
bool parseOptionList(std::string_view list, uint32_t& requestTimeoutMs, ClientSettings* remote) {
  while (!list.empty()) {
    const size_t amp = list.find('&');
    const std::string_view item = list.substr(0, amp);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    uint64_t uid = 0;
    if (key == "requestTimeout") {
      if (!parseMs(value, requestTimeoutMs)) return false;
    } else if (key == "brokerUid" && remote != nullptr && parseNumber(value, UINT32_MAX - 1, uid)) {
      remote->trustedBrokerUids.push_back(static_cast<uid_t>(uid));
    } else if (key == "inProcess" && remote != nullptr && (value == "0" || value == "1")) {
      remote->inProcess = value == "1";
    } else {
      return false;
    }
    if (amp == std::string_view::npos) break;
    list.remove_prefix(amp + 1);
  }
  return true;
}

}  // namespace

bool parseIpcRemote(const std::string& remote, ClientSettings& settings) {
  constexpr std::string_view kScheme = "ipc://";
  const std::string_view text(remote);
  if (text.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = text.substr(kScheme.size());
  if (rest.empty()) return true;
  if (rest.front() != '?') return false;
  return parseOptionList(rest.substr(1), settings.requestTimeoutMs, &settings);
}

OvResult parseCallOptions(const std::string& options, uint32_t& requestTimeoutMs) {
  if (options.empty()) return OV_OK;
  // Without a ClientSettings, brokerUid and inProcess are refused for a single call.
  return parseOptionList(options, requestTimeoutMs, nullptr) ? OV_OK : OV_INVALID_VALUE;
}

}  // namespace orvane::client
