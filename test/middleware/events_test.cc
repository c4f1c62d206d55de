// Provider basics that need no node: auth tokens and published events.
#include <gtest/gtest.h>

#include <memory>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

class ProviderBasics : public BrokerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startBroker());
    makeSystem();
    provider_.reset(system_->factory5()->createProvider("ipc://"));
  }

  std::unique_ptr<IOrvaneProvider> provider_;
};

TEST_F(ProviderBasics, EachConnectionGetsItsOwnRandomToken) {
  EXPECT_EQ(provider_->getAuthToken().type(), VariantType::String);
  ASSERT_EQ(provider_->start(), OV_OK);
  const Variant& token = provider_->getAuthToken();
  ASSERT_EQ(token.type(), VariantType::String);
  // Copied into a string before the restart, since the reference may show the new token
  // afterwards.
  const std::string first = static_cast<const char*>(token.data());
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  provider_->stop();
  provider_->start();
  const std::string second = static_cast<const char*>(provider_->getAuthToken().data());
  EXPECT_EQ(second.size(), 32u);
  EXPECT_NE(first, second);
  std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient("ipc://"));
  EXPECT_NE(client->getAuthToken(), second);
}

TEST_F(ProviderBasics, AnEventInfoThatIsNoEventInfoTableIsRefusedBeforeItIsSent) {
  Variant info;
  info.setBuffer(VariantType::Flatbuffers, 8);
  const Variant data = makeInt32(3);
  EXPECT_EQ(provider_->publishEvent(data, info), OV_INVALID_VALUE);
  ASSERT_EQ(provider_->start(), OV_OK);
  EXPECT_EQ(provider_->publishEvent(data, data), OV_TYPE_MISMATCH);
  EXPECT_EQ(provider_->publishEvent(data, info), OV_INVALID_VALUE);
  EXPECT_EQ(provider_->publishEvent(Variant(), info), OV_INVALID_VALUE);
  EXPECT_EQ(broker_->counters().eventsDropped.load(), 0u);
  EXPECT_EQ(broker_->counters().malformedFrames.load(), 0u);
}

}  // namespace
}  // namespace orvane::test
