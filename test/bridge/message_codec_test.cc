// The bridge's message bodies: every value type crosses unchanged with its
// code, and a short, forged or foreign body is refused, never misread.
#include "bridge/message_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "protocol/body_writer.h"

namespace orvane::bridge {
namespace {

// Compares types and raw bytes instead of converted numbers, so -0.0 and 0.0 count as different.
// The size test comes before memcmp because an empty value may have no buffer, and memcmp must not
// get a null pointer even for zero bytes.
bool sameValue(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  const auto x = protocol::valueBytes(a);
  const auto y = protocol::valueBytes(b);
  return x.size == y.size && (x.size == 0 || std::memcmp(x.data, y.data, x.size) == 0);
}

std::vector<Variant> sampleValues() {
  // All twelve start as "unknown" and the results of the setters are not looked at here. A setter
  // that failed would leave its slot "unknown", which the first test checks for before it uses the
  // samples.
  std::vector<Variant> values(12);
  values[0].setInt64(std::numeric_limits<int64_t>::min());
  values[1].setUInt64(std::numeric_limits<uint64_t>::max());
  // Odd and far above 2^53: doubles of this size are 16 apart, so a detour through double would
  // turn the final 1 into 0.
  values[2].setTimestamp(133'000'000'000'000'001ull);
  values[3].setDouble(-0.0);
  values[4].setString("text, with ü");
  values[5].setArrayOfStrings(std::vector<std::string>{"a", "", "ß"});
  const int64_t longs[] = {std::numeric_limits<int64_t>::max(), -1, 0};
  values[6].setFromBytes(VariantType::ArInt64, longs, sizeof longs);
  const uint8_t table[] = {0x0c, 0, 0, 0, 'F', 'B', 'S', '1', 1, 2, 3, 4};
  values[7].setFromBytes(VariantType::Flatbuffers, table, sizeof table);
  values[8].setBool8(true);
  const uint64_t stamps[] = {1, 2};
  values[9].setFromBytes(VariantType::ArTimestamp, stamps, sizeof stamps);
  // The length is given explicitly because the first byte is a NUL, at which a C string would end.
  values[10].setFromBytes(VariantType::Raw, "\x00\xff", 2);
  // values[11] stays "unknown": no data
  return values;
}

TEST(MessageCodec, NodeRequestsAndRepliesCarryEveryValueLosslessly) {
  const std::vector<Variant> values = sampleValues();
  // The last sample is left out, as it is "unknown" on purpose. ASSERT stops the test, since a
  // sample that was never set would make the round trips below pass without testing its type.
  for (size_t i = 0; i + 1 < values.size(); ++i) ASSERT_NE(values[i].type(), VariantType::Unknown) << i;
  for (const Variant& value : values) {
    Bytes body;
    encodeNodeRequest(&value, body);
    Variant request;
    ASSERT_EQ(decodeNodeRequest(body.data(), body.size(), request), OV_OK) << value.typeName();
    EXPECT_TRUE(sameValue(request, value)) << value.typeName();

    // Good and bad codes are mixed because a reply keeps its value whatever its code says; a codec
    // that dropped the value on a bad code would fail here.
    for (const OvResult code : {OV_OK, OV_OK_NO_CONTENT, OV_TYPE_MISMATCH, OV_SEC_UNAUTHORIZED}) {
      encodeNodeReply(code, &value, body);
      // Starts with a code that is not in the list above, so a decoder that forgets to write it is
      // noticed.
      OvResult decodedCode = OV_FAILED;
      Variant reply;
      ASSERT_EQ(decodeNodeReply(body.data(), body.size(), decodedCode, reply), OV_OK) << value.typeName();
      EXPECT_EQ(decodedCode, code);
      EXPECT_TRUE(sameValue(reply, value)) << value.typeName();
    }
  }
}

TEST(MessageCodec, BulkCarriesEveryEntryWithItsOwnCodeAndTimestamp) {
  const std::vector<Variant> values = sampleValues();
  std::vector<BulkRequest> requests;
  std::vector<BulkResult> results;
  for (size_t i = 0; i < values.size(); ++i) {
    requests.push_back({"plant/node " + std::to_string(i), values[i]});
    // Odd entries carry a bad code together with a value, and the timestamps run from 1000 to
    // 1011, so swapped entries or fields shared between them cannot go unnoticed.
    results.push_back({"plant/node " + std::to_string(i), values[i], i % 2 ? OV_INVALID_ADDRESS : OV_OK, 1000 + i});
  }
  Bytes body;
  encodeBulkRequest(requests, body);
  std::vector<BulkRequest> requestsBack;
  ASSERT_EQ(decodeBulkRequest(body.data(), body.size(), requestsBack), OV_OK);
  ASSERT_EQ(requestsBack.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requestsBack[i].address, requests[i].address);
    EXPECT_TRUE(sameValue(requestsBack[i].value, requests[i].value)) << i;
  }

  // The overall code differs from the code of each entry, so it cannot have been taken from one of
  // them.
  encodeBulkReply(OV_OK_WITH_ERRORS, results, body);
  OvResult code = OV_OK;
  std::vector<BulkResult> resultsBack;
  ASSERT_EQ(decodeBulkReply(body.data(), body.size(), code, resultsBack), OV_OK);
  EXPECT_EQ(code, OV_OK_WITH_ERRORS);
  ASSERT_EQ(resultsBack.size(), results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(resultsBack[i].address, results[i].address);
    EXPECT_EQ(resultsBack[i].result, results[i].result);
    EXPECT_EQ(resultsBack[i].timestamp, results[i].timestamp);
    EXPECT_TRUE(sameValue(resultsBack[i].value, results[i].value)) << i;
  }
}

TEST(MessageCodec, RefusesEveryShortenedOrLengthenedBody) {
  Variant value;
  value.setString("a value");
  // With two entries one of the cuts falls exactly between them. What is left then looks complete,
  // and only the entry count shows that something is missing.
  std::vector<BulkResult> results = {{"a", value, OV_OK, 1}, {"b", value, OV_TIMEOUT, 2}};
  Bytes node, bulk;
  encodeNodeReply(OV_OK, &value, node);
  encodeBulkReply(OV_OK, results, bulk);
  for (size_t size = 0; size < node.size(); ++size) {
    OvResult code;
    Variant out;
    EXPECT_TRUE(ovIsBad(decodeNodeReply(node.data(), size, code, out))) << size;
  }
  for (size_t size = 0; size < bulk.size(); ++size) {
    OvResult code;
    std::vector<BulkResult> out;
    EXPECT_TRUE(ovIsBad(decodeBulkReply(bulk.data(), size, code, out))) << size;
  }
  // A single zero byte too many is enough: the decoder must have used up the body exactly, not
  // just have found all it needed.
  node.push_back(0);
  OvResult code;
  Variant out;
  EXPECT_EQ(decodeNodeReply(node.data(), node.size(), code, out), OV_COMM_PROTOCOL_ERROR);
}

TEST(MessageCodec, AnotherReleasesBodyIsAVersionMismatch) {
  Bytes body;
  encodeNodeRequest(nullptr, body);
  // Flipping all eight bits makes the first byte wrong whatever its value was, so the test need
  // not change when that value does.
  body[0] ^= 0xFF;
  Variant value;
  EXPECT_EQ(decodeNodeRequest(body.data(), body.size(), value), OV_VERSION_MISMATCH);
}

TEST(MessageCodec, AForgedEntryCountIsRefusedBeforeAnythingIsReserved) {
  Bytes body;
  encodeBulkRequest({}, body);
  const uint32_t huge = 0xFFFFFFFFu;
  // The entry count is the four bytes at offset 4. All its bytes are 0xFF, so byte order plays no
  // part, and no entry follows the 4294967295 announced ones.
  std::memcpy(body.data() + 4, &huge, 4);
  std::vector<BulkRequest> requests;
  EXPECT_EQ(decodeBulkRequest(body.data(), body.size(), requests), OV_COMM_PROTOCOL_ERROR);
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace orvane::bridge
