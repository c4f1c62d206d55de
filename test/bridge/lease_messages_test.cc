// The bodies of subscriptions across sites and of the last values: they
// come back as they went, and a shortened or foreign body is refused.
#include "bridge/lease_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/last_value.h"

namespace orvane::bridge {
namespace {

// Every proper prefix of `body` is refused by `decode`.
void expectEveryPrefixRefused(const Bytes& body, const std::function<OvResult(const uint8_t*, size_t)>& decode) {
  // The loop stops one byte short of the whole body and starts at zero, so an empty message must
  // be refused too. Only badness is checked, because which code a cut body earns may depend on
  // where the cut falls.
  for (size_t size = 0; size < body.size(); ++size) EXPECT_TRUE(ovIsBad(decode(body.data(), size))) << size;
}

TEST(LeaseMessages, RequestsRepliesAndChangesRoundTrip) {
  // The empty address sits between two others, so an encoding that drops or merges empty strings
  // would show up when the lists are compared.
  LeaseRequest request{"b-7f", "_INBOX.x.chg", 3000, 50, {"plant/a", "", "plant/b c"}};
  Bytes body;
  encodeLeaseRequest(request, body);
  LeaseRequest back;
  ASSERT_EQ(decodeLeaseRequest(body.data(), body.size(), back), OV_OK);
  EXPECT_EQ(back.leaseId, request.leaseId);
  EXPECT_EQ(back.changeSubject, request.changeSubject);
  EXPECT_EQ(back.leaseMs, 3000u);
  EXPECT_EQ(back.samplingMs, 50u);
  EXPECT_EQ(back.addresses, request.addresses);
  expectEveryPrefixRefused(body, [](const uint8_t* d, size_t n) {
    LeaseRequest r;
    return decodeLeaseRequest(d, n, r);
  });

  // The body still holds the lease request here. The encoder has to replace it, since a reply
  // appended behind the old bytes would not decode.
  encodeLeaseReply({OV_PERMISSION_DENIED, "ovbl.a.1234"}, body);
  LeaseReply reply;
  ASSERT_EQ(decodeLeaseReply(body.data(), body.size(), reply), OV_OK);
  EXPECT_EQ(reply.code, OV_PERMISSION_DENIED);
  EXPECT_EQ(reply.renewSubject, "ovbl.a.1234");

  ChangeBatch batch;
  batch.leaseId = "b-7f";
  // This needs 41 bits: cut to 32 bits it would come back as 0.
  batch.sequence = 1ull << 40;
  batch.entries.resize(2);
  batch.entries[0].address = "plant/a";
  batch.entries[0].value.setUInt64(~0ull);
  batch.entries[1].address = "plant/gone";
  batch.entries[1].code = OV_INVALID_ADDRESS;
  encodeChangeBatch(batch, body);
  ChangeBatch changes;
  ASSERT_EQ(decodeChangeBatch(body.data(), body.size(), changes), OV_OK);
  EXPECT_EQ(changes.sequence, batch.sequence);
  ASSERT_EQ(changes.entries.size(), 2u);
  uint64_t value = 0;
  ASSERT_EQ(changes.entries[0].value.getUInt64(value), OV_OK);
  EXPECT_EQ(value, ~0ull);
  EXPECT_EQ(changes.entries[1].code, OV_INVALID_ADDRESS);
  // No value was set for the entry that failed, so it has to return as "unknown" next to its code
  // and not pick up the value of the entry before it.
  EXPECT_EQ(changes.entries[1].value.type(), VariantType::Unknown);
  expectEveryPrefixRefused(body, [](const uint8_t* d, size_t n) {
    ChangeBatch c;
    return decodeChangeBatch(d, n, c);
  });
}

TEST(LastValues, KeepCodeTimeAndValueUnderTheNodesKey) {
  LastValue last;
  last.code = OV_OK_WITH_ERRORS;
  last.timestamp = ticksNow();
  last.value.setString("21.5 degrees");
  Bytes body;
  encodeLastValue(last, body);
  LastValue back;
  ASSERT_EQ(decodeLastValue(body.data(), body.size(), back), OV_OK);
  EXPECT_EQ(back.code, last.code);
  EXPECT_EQ(back.timestamp, last.timestamp);
  // Building the string from a bare pointer relies on the final NUL that a "string" Variant keeps
  // in its buffer.
  EXPECT_EQ(std::string(static_cast<const char*>(back.value.data())), "21.5 degrees");
  expectEveryPrefixRefused(body, [](const uint8_t* d, size_t n) {
    LastValue v;
    return decodeLastValue(d, n, v);
  });
  // Keys are the node's subject tokens: one per address, none for two.
  EXPECT_EQ(lastValueKey(""), "r");
  EXPECT_EQ(lastValueKey("plant/line 1"), "r.plant.line=201");
  // 2F is the hex code of the slash, so the second address spells out an escaped slash. The keys
  // differ only if "=" in an address is not passed through as an escape.
  EXPECT_NE(lastValueKey("a/b"), lastValueKey("a=2Fb"));
  EXPECT_EQ(bucketName("site-1"), "ovb_site-1");
}

}  // namespace
}  // namespace orvane::bridge
