/*
 * Splits a login at its first colon and percent-decodes each half into the caller's credentials,
 * which a failure can leave partly filled.
 */
#include "transport/remote_login.h"

namespace orvane::transport {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool percentDecode(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape cut short by the end of the text yields -1 and is refused; "%41" gives 4 * 16 + 1
    // = 65, 'A'.
    const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool parseRemoteLogin(std::string_view login, Credentials& out) {
  // Splitting before decoding keeps "%3A" inside the user name.
  const size_t colon = login.find(':');
  if (colon == std::string_view::npos) return false;
  if (!percentDecode(login.substr(0, colon), out.user) || !percentDecode(login.substr(colon + 1), out.password)) {
    return false;
  }
  return !out.user.empty() && !out.password.empty();
}

}  // namespace orvane::transport
