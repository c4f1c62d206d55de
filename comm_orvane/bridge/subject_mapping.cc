/*
 * Turns broker addresses into dot-separated NATS subjects, and parses received subjects back into
 * a node operation with its address, a bulk operation or a service name. Building starts in
 * serviceSubject, which lays down prefix and site; nodeSubject then adds the root token and the
 * output of escapeAddress. parseSubject takes the same tokens off from the left and hands what
 * remains to unescapeAddress. Nothing is stored between calls, and the builders do not check the
 * site, so callers must pass a name that isSiteName accepts.
 */
#include "bridge/subject_mapping.h"

#include <array>

namespace orvane::bridge {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool keptByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case would give a second spelling of the same byte
}

// '=' is not a kept byte, so it is escaped like any other and a lone "=" is free to mean the empty
// segment: "a b" becomes "a=20b", and the segment "=" becomes "=3D".
void escapeSegment(std::string_view segment, std::string& out) {
  if (segment.empty()) {
    out += '=';
    return;
  }
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptByte(c)) {
      out += ch;
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// Appends to `out` as it goes, so after a false return `out` may hold part of the token and the
// caller has to drop it.
bool unescapeToken(std::string_view token, std::string& out) {
  if (token == "=") return true;  // the empty segment
  if (token.empty()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (keptByte(c)) {
      out += token[i];
      continue;
    }
    // Both digits must lie inside the token: in "a=2" the '=' is at index 1, and 1 + 2 reaches the
    // size 3, so the token is refused.
    if (c != '=' || i + 2 >= token.size()) return false;
    const int high = hexValue(token[i + 1]);
    const int low = hexValue(token[i + 2]);
    if (high < 0 || low < 0) return false;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    if (keptByte(byte)) return false;  // would be written as itself
    out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

// Indexed by the numeric value of NodeOperation in both directions, so the order must follow the
// enum.
constexpr std::array<std::string_view, 6> kOperationTokens = {"read", "write", "create", "remove", "browse", "meta"};

// Splits off the first '.'-token of `rest`.
std::string_view takeToken(std::string_view& rest) {
  const size_t dot = rest.find('.');
  const std::string_view token = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return token;
}

}  // namespace

bool isSiteName(std::string_view site) {
  if (site.empty() || site.size() > 64) return false;
  for (const char c : site)
    if (!keptByte(static_cast<unsigned char>(c))) return false;
  return true;
}

// Every '/' becomes a '.', and empty segments are kept: "a//b" gives "a.=.b" and "/a" gives "=.a".
std::string escapeAddress(std::string_view address) {
  std::string out;
  out.reserve(address.size() + 8);
  if (address.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t slash = address.find('/', start);
    if (start > 0) out += '.';
    escapeSegment(address.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start), out);
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

std::optional<std::string> unescapeAddress(std::string_view tokens) {
  std::string address;
  if (tokens.empty()) return address;
  size_t start = 0;
  for (;;) {
    const size_t dot = tokens.find('.', start);
    if (start > 0) address += '/';
    if (!unescapeToken(tokens.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start),
                       address))
      return std::nullopt;
    if (dot == std::string_view::npos) return address;
    start = dot + 1;
  }
}

std::string_view operationToken(NodeOperation op) { return kOperationTokens[static_cast<size_t>(op)]; }

std::optional<NodeOperation> operationFromToken(std::string_view token) {
  for (size_t i = 0; i < kOperationTokens.size(); ++i)
    if (kOperationTokens[i] == token) return static_cast<NodeOperation>(i);
  return std::nullopt;
}

std::string nodeSubject(std::string_view site, NodeOperation op, std::string_view address) {
  std::string subject = serviceSubject(site, operationToken(op));
  subject += '.';
  subject += kRootToken;
  if (!address.empty()) {
    subject += '.';
    subject += escapeAddress(address);
  }
  return subject;
}

std::string bulkSubject(std::string_view site, NodeOperation op) {
  std::string subject = serviceSubject(site, "bulk.");
  subject += operationToken(op);
  return subject;
}

std::string serviceSubject(std::string_view site, std::string_view what) {
  std::string subject(kSubjectPrefix);
  subject += '.';
  subject += site;
  subject += '.';
  subject += what;
  return subject;
}

std::string siteWildcard(std::string_view site) { return serviceSubject(site, ">"); }

std::optional<ParsedSubject> parseSubject(std::string_view site, std::string_view subject) {
  // takeToken leaves an empty rest both at the end and after a last '.', so "ovb.s1.read.r." would
  // otherwise pass for the root's subject.
  if (subject.empty() || subject.back() == '.') return std::nullopt;
  std::string_view rest = subject;
  if (takeToken(rest) != kSubjectPrefix || takeToken(rest) != site || rest.empty()) return std::nullopt;
  const std::string_view first = takeToken(rest);
  ParsedSubject parsed;
  if (first == "bulk") {
    // The whole rest is compared, so further tokens, as in "bulk.read.x", match no operation.
    const auto op = operationFromToken(rest);
    if (!op) return std::nullopt;
    parsed.kind = ParsedSubject::Kind::Bulk;
    parsed.op = *op;
    return parsed;
  }
  if (const auto op = operationFromToken(first)) {
    if (takeToken(rest) != kRootToken) return std::nullopt;
    // An empty rest yields the empty address, the root, which differs from the nullopt of a
    // malformed one.
    auto address = unescapeAddress(rest);
    if (!address) return std::nullopt;
    parsed.op = *op;
    parsed.address = std::move(*address);
    return parsed;
  }
  parsed.kind = ParsedSubject::Kind::Service;
  parsed.service = std::string(first);
  if (!rest.empty()) {
    parsed.service += '.';
    parsed.service += rest;
  }
  return parsed;
}

}  // namespace orvane::bridge
