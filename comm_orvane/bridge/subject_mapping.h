// Node addresses as NATS subjects and back.
//
// A node's subject is "ovb.<site>.<operation>.r" followed by one token per
// address segment. Bytes outside [A-Za-z0-9_-] are written "=XX" (two
// upper-case hex digits) and an empty segment is the token "=", so every
// address the broker accepts has exactly one subject and no address can
// produce '*', '>' or an extra '.'. The fixed root token "r" gives the root
// its own subject and lets "…r.>" cover a whole tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::bridge {

inline constexpr std::string_view kSubjectPrefix = "ovb";
inline constexpr std::string_view kRootToken = "r";

// Site names are one token and also name key-value buckets and the
// "sites/<site>" subtree: letters, digits, '_' and '-', at most 64.
bool isSiteName(std::string_view site);

// The tokens of `address` after the root token, joined by '.' ("" for the root).
std::string escapeAddress(std::string_view address);
// The address of escaped tokens, or nothing when `tokens` is not what
// escapeAddress writes (unknown bytes, a wildcard, a non-canonical escape).
std::optional<std::string> unescapeAddress(std::string_view tokens);

// Operations carried on node subjects.
enum class NodeOperation { Read, Write, Create, Remove, Browse, Metadata };
std::string_view operationToken(NodeOperation op);
std::optional<NodeOperation> operationFromToken(std::string_view token);

// "ovb.<site>.<op>.r[.<tokens>]"
std::string nodeSubject(std::string_view site, NodeOperation op, std::string_view address);
// "ovb.<site>.bulk.<op>": one message for every entry of a bulk request.
std::string bulkSubject(std::string_view site, NodeOperation op);
// "ovb.<site>.<what>" for the site's other services ("sub.open", …).
std::string serviceSubject(std::string_view site, std::string_view what);
// Subjects that one bridge serves alone, outside its site's queue group
// ("ovbl.<site>.<bridge>").
inline constexpr std::string_view kOwnSubjectPrefix = "ovbl.";

// "ovb.<site>.>": everything a site's exporters answer.
std::string siteWildcard(std::string_view site);

// What an exporter of `site` reads from a subject it received.
struct ParsedSubject {
  enum class Kind { Node, Bulk, Service } kind = Kind::Node;
  NodeOperation op = NodeOperation::Read;
  std::string address;  // Node
  std::string service;  // Service: the rest after the site token
};
std::optional<ParsedSubject> parseSubject(std::string_view site, std::string_view subject);

}  // namespace orvane::bridge
