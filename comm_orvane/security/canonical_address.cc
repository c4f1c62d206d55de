/*
 * Walks an address once from left to right and refuses it at the first thing that breaks the
 * canonical form. Each '/' and the end of the text close a segment, which is then checked as a
 * whole. Other bytes are checked one character at a time, with utf8Length giving the step to the
 * next.
 */
#include "security/canonical_address.h"

#include <cstddef>
#include <cstdint>

namespace orvane::security {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the UTF-8 sequence at `at` (shortest form, no surrogates,
// at most U+10FFFF), 0 when it is not one.
size_t utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t point = 0;
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 are left out: they could only start a two-byte form of a point below 0x80.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3f);
  }
  // e0 80 af decodes to 0x2f, below the 0x800 that three bytes must reach, so this '/' in disguise
  // is refused.
  const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

}  // namespace

bool isCanonicalAddress(std::string_view address) {
  if (address.empty()) return true;
  size_t segmentStart = 0;
  // i also takes the value size(), so that the last segment is checked: "a/" ends in an empty one
  // and fails.
  for (size_t i = 0; i <= address.size();) {
    if (i == address.size() || address[i] == '/') {
      const std::string_view segment = address.substr(segmentStart, i - segmentStart);
      if (segment.empty() || segment == "." || segment == "..") return false;
      segmentStart = ++i;
      continue;
    }
    const char c = address[i];
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7f || c == '\\') return false;
    // A '%' without two hex digits after it is plain text: "50%" passes, "a%2Fb" does not.
    if (c == '%' && i + 2 < address.size() && isHexDigit(address[i + 1]) && isHexDigit(address[i + 2])) {
      return false;
    }
    const size_t length = utf8Length(address, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace orvane::security
