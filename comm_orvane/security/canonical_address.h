// The one spelling of an address that rules are checked against. The
// broker routes an address by its exact segments and hands it on as it
// came, so a provider that resolves "..", decodes "%2F" or stops at a NUL
// could act on another address than the one checked. Under rules only the
// canonical spelling is let through: UTF-8 text without control bytes or
// backslashes, no empty segment (no leading, trailing or doubled '/'), no
// "." or ".." segment and no percent escape. "" is the root.
#pragma once

#include <string_view>

namespace orvane::security {

bool isCanonicalAddress(std::string_view address);

}  // namespace orvane::security
