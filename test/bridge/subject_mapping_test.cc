// Addresses as subjects: one subject per address and back, nothing a
// subject wildcard or an extra token could come from, and the servers'
// limits found before a request is sent.
#include "bridge/subject_mapping.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bridge/nats_limits.h"
#include "protocol/limits.h"

namespace orvane::bridge {
namespace {

// What a NATS server takes as one literal subject: non-empty tokens of
// printable bytes without wildcards or white space.
bool isLiteralSubject(const std::string& subject) {
  // The empty test has to come first, since front() and back() are undefined on an empty string.
  if (subject.empty() || subject.front() == '.' || subject.back() == '.') return false;
  if (subject.find("..") != std::string::npos) return false;
  for (const char c : subject) {
    // Where char is signed, bytes from 0x80 up are negative and already fall under the comparison
    // with the space; where it is unsigned, the cast comparison catches them. That one also
    // rejects 0x7F on both.
    if (c == '*' || c == '>' || c <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}

void expectRoundTrip(const std::string& address) {
  for (const NodeOperation op : {NodeOperation::Read, NodeOperation::Write, NodeOperation::Create,
                                 NodeOperation::Remove, NodeOperation::Browse, NodeOperation::Metadata}) {
    const std::string subject = nodeSubject("site-1", op, address);
    EXPECT_TRUE(isLiteralSubject(subject)) << subject;
    const auto parsed = parseSubject("site-1", subject);
    // ASSERT protects the dereferences below. In a helper it only leaves the helper, so the
    // calling test goes on with its next address.
    ASSERT_TRUE(parsed) << subject;
    EXPECT_EQ(parsed->kind, ParsedSubject::Kind::Node);
    EXPECT_EQ(parsed->op, op);
    EXPECT_EQ(parsed->address, address) << subject;
  }
}

TEST(SubjectMapping, EveryAddressComesBackAsItWent) {
  std::string everyByte;
  // The counter is an int because a char could never reach 256. The slash is left out as the one
  // byte that separates segments, so the other 255, NUL included, form a single segment.
  for (int c = 0; c < 256; ++c)
    if (c != '/') everyByte += static_cast<char>(c);
  // Besides wildcards and dots, the list has empty segments ("a//b", "/", "a/"), text that already
  // looks escaped ("=41"), and addresses made of the subject's own words ("r", "bulk",
  // "read/r/r"), which must not be taken for its structure. The last one has the greatest allowed
  // length and consists of dots alone, each of which needs escaping.
  const std::vector<std::string> addresses = {
      "",
      "a",
      "plant/temp",
      "plant/line 1/speed",
      "a//b",
      "/",
      "/a",
      "a/",
      "*",
      ">",
      "a.b",
      "a/*/b",
      "a/>",
      "=",
      "==",
      "=41",
      "=3d",
      "sites/b/x",
      "r",
      "bulk",
      "read/r/r",
      "caf\xc3\xa9",
      "tab\t",
      "**",
      "a/**",
      everyByte,
      std::string(protocol::kMaxAddressLength, '.'),
  };
  for (const std::string& address : addresses) expectRoundTrip(address);
}

TEST(SubjectMapping, RandomAddressesRoundTripAndStayLiteral) {
  // The fixed seed repeats the same addresses on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(27);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 2000; ++i) {
    std::string address(static_cast<size_t>(length(random)), '\0');
    // The first draw gives a slash for 64 of the 256 byte values, so empty and very short segments
    // are common; an even draw would give one slash in 256. The second draw picks the byte
    // otherwise.
    for (char& c : address) c = static_cast<char>(byte(random) % 4 == 0 ? '/' : byte(random));
    expectRoundTrip(address);
  }
}

TEST(SubjectMapping, TheRootHasItsOwnSubjectAndCoversTheTree) {
  EXPECT_EQ(nodeSubject("a", NodeOperation::Read, ""), "ovb.a.read.r");
  EXPECT_EQ(nodeSubject("a", NodeOperation::Read, "plant/x"), "ovb.a.read.r.plant.x");
  // A subject may not contain an empty token, so the empty segment between the two slashes is
  // written as a lone "=".
  EXPECT_EQ(nodeSubject("a", NodeOperation::Read, "a//b"), "ovb.a.read.r.a.=.b");
  EXPECT_EQ(siteWildcard("a"), "ovb.a.>");
}

TEST(SubjectMapping, RefusesTokensEscapeAddressNeverWrites) {
  // Each address must have exactly one spelling. "=41" stands for "A", which needs no escape, and
  // "=3d" uses a lower-case hex digit; accepting either would give one address two subjects. "=4"
  // and "=4g" are broken escapes, and the lone "=" for an empty segment counts only as a whole
  // token, so "x=" and "==" fail.
  const std::vector<std::string> tokens = {
      "a*", "*", ">", "a.>", "=4", "=4g", "=41", "=3d", "a..b", ".a", "a.", "a b", "=2", "x=", "==",
  };
  for (const std::string& text : tokens) EXPECT_FALSE(unescapeAddress(text)) << text;
}

TEST(SubjectMapping, ParsesOnlyTheSitesOwnSubjects) {
  struct Case {
    std::string subject;
    bool parses;
    // For the refused subjects this is only a filler and is not compared.
    ParsedSubject::Kind kind;
  };
  const std::vector<Case> cases = {
      {"ovb.a.read.r.x", true, ParsedSubject::Kind::Node},
      {"ovb.a.bulk.write", true, ParsedSubject::Kind::Bulk},
      {"ovb.a.sub.open", true, ParsedSubject::Kind::Service},
      {"ovb.b.read.r.x", false, {}},
      {"ovc.a.read.r.x", false, {}},
      {"ovb.a.read.x", false, {}},  // no root token
      {"ovb.a.read.r.x*", false, {}},
      {"ovb.a.bulk.nothing", false, {}},
      {"ovb.a", false, {}},
      {"ovb.a.read.r.", false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parseSubject("a", c.subject);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.subject;
    // Both conditions are needed: the first avoids reading an empty result, the second avoids
    // comparing the filler kind when a subject parses that should not.
    if (parsed && c.parses) {
      EXPECT_EQ(parsed->kind, c.kind) << c.subject;
    }
  }
  const auto bulk = parseSubject("a", bulkSubject("a", NodeOperation::Metadata));
  ASSERT_TRUE(bulk);
  EXPECT_EQ(bulk->op, NodeOperation::Metadata);
  // The service name contains a dot and so spans two tokens; it has to come back whole, not cut
  // after "sub".
  const auto service = parseSubject("a", serviceSubject("a", "sub.renew"));
  ASSERT_TRUE(service);
  EXPECT_EQ(service->service, "sub.renew");
}

TEST(SubjectMapping, SiteNamesAreSingleSafeTokens) {
  for (const char* good : {"a", "plant-7", "Site_2", "0"}) EXPECT_TRUE(isSiteName(good)) << good;
  // The name of 65 characters tests the length limit, the others the characters: a dot would add a
  // token, and wildcards would match the subjects of other sites.
  for (const std::string& bad : {std::string(), std::string("a.b"), std::string("*"), std::string(">"),
                                 std::string("a b"), std::string("a/b"), std::string("=41"), std::string(65, 'x')})
    EXPECT_FALSE(isSiteName(bad)) << bad;
}

TEST(NatsLimits, TheLongestAddressNeedsARaisedControlLine) {
  const std::string longest = nodeSubject("a", NodeOperation::Write, std::string(protocol::kMaxAddressLength, 'x'));
  // The reply subject shares the control line with the request's subject, so its length counts
  // against the same limit.
  const std::string reply = "_INBOX.abcdefghijklmnopqrstuv.123456";
  NatsLimits limits;
  // An "x" is not escaped, so the address alone, at one byte per character, is already too long
  // for the default limit.
  EXPECT_FALSE(limits.controlLineFits(longest, reply));
  EXPECT_TRUE(limits.controlLineFits(nodeSubject("a", NodeOperation::Write, "plant/x"), reply));
  // Every byte escaped takes three: the documented server setting holds it.
  limits.maxControlLine = 16384;
  EXPECT_TRUE(limits.controlLineFits(
      nodeSubject("a", NodeOperation::Write, std::string(protocol::kMaxAddressLength, ' ')), reply));

  limits.maxPayload = 1000;
  // The limit itself still fits; one byte more does not.
  EXPECT_TRUE(limits.payloadFits(1000));
  EXPECT_FALSE(limits.payloadFits(1001));
}

}  // namespace
}  // namespace orvane::bridge
