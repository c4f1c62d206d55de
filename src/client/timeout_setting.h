// Names of the connection settings that Client.setTimeout accepts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "middleware/i_orvane_client.h"

namespace addon {

struct TimeoutSettingName {
  const char* name;
  orvane::TimeoutSetting setting;
};

// In the order in which a name is tested; the first match wins.
inline constexpr TimeoutSettingName kTimeoutSettings[] = {
    {"idle", orvane::TimeoutSetting::Idle},           {"ping", orvane::TimeoutSetting::Ping},
    {"reconnect", orvane::TimeoutSetting::Reconnect}, {"ZmqHWMSnd", orvane::TimeoutSetting::ZmqHWMSnd},
    {"ZmqHWMRcv", orvane::TimeoutSetting::ZmqHWMRcv},
};

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The setting whose name begins `text`, ignoring ASCII letter case ("IDLE"
// and "idle2" select "idle", "pin" selects nothing); null when none does.
inline const TimeoutSettingName* findTimeoutSetting(std::string_view text) {
  for (const TimeoutSettingName& entry : kTimeoutSettings) {
    const size_t length = std::strlen(entry.name);
    if (text.size() < length) continue;
    bool matches = true;
    for (size_t i = 0; i < length && matches; ++i) matches = asciiLower(text[i]) == asciiLower(entry.name[i]);
    if (matches) return &entry;
  }
  return nullptr;
}

}  // namespace addon
