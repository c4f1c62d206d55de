/*
 * Escapes text for log lines and names connections in them.
 */
#include "broker/log_text.h"

namespace orvane::broker {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Escaping the backslash keeps the output unambiguous: a newline becomes \x0a, a typed \x0a
    // becomes \x5cx0a. Bytes from 0x80 up pass unchanged.
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string connectionName(uint64_t id) { return "connection " + std::to_string(id); }

}  // namespace orvane::broker
