// What the client, its subscription channel and the provider do with a
// refusal (ovIsRefusal in ov_result.h: a security code or a version
// mismatch) and with a failure that is none: all three read the one
// predicate, so the same code gets the same treatment everywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "client/broker_client.h"
#include "client/subscription_channel.h"
#include "provider/broker_provider.h"
#include "transport/connector.h"

namespace orvane {
namespace {

// A broker that answers every connection attempt with `code`.
class AnsweringConnector final : public transport::Connector {
 public:
  explicit AnsweringConnector(OvResult code) : code_(code) {}
  OvResult connect(transport::PeerRole, uint64_t, transport::Deadline, std::unique_ptr<transport::Stream>&,
                   std::string&) const override {
    attempts.fetch_add(1);
    return code_;
  }
  uint32_t connectTimeoutMs() const override { return 1000; }
  mutable std::atomic<int> attempts{0};

 private:
  const OvResult code_;
};

class RefusalTest : public ::testing::TestWithParam<OvResult> {};

TEST_P(RefusalTest, EveryPeerKindKeepsTheCodeOfARefusal) {
  const OvResult code = GetParam();
  const bool refusal = ovIsRefusal(code);

  auto forProvider = std::make_shared<AnsweringConnector>(code);
  {
    provider::ProviderSettings settings;
    settings.reconnectMs = 10;
    provider::BrokerProvider provider(forProvider, settings);
    const OvResult started = provider.start();
    // A refusal ends start(); anything else is retried in the background.
    EXPECT_EQ(started, refusal || code == OV_PERMISSION_DENIED ? code : OV_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (refusal) {
      EXPECT_EQ(forProvider->attempts.load(), 1);
    } else {
      EXPECT_GT(forProvider->attempts.load(), 1);
    }
    provider.stop();
  }

  auto forClient = std::make_shared<AnsweringConnector>(code);
  client::BrokerClient ipcClient(forClient, client::ClientSettings{});
  EXPECT_EQ(ipcClient.getConnectionStatus(), refusal ? code : OV_CLIENT_NOT_CONNECTED);

  auto forSubscriptions = std::make_shared<AnsweringConnector>(code);
  client::SubscriptionChannel channel(forSubscriptions, 1);
  EXPECT_EQ(channel.create("s", Variant(), nullptr, {}, 1000), refusal ? code : OV_CLIENT_NOT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusalTest,
                         ::testing::Values(OV_SEC_UNAUTHORIZED, OV_SEC_NOTOKEN, OV_VERSION_MISMATCH,
                                           OV_PERMISSION_DENIED, OV_CLIENT_NOT_CONNECTED),
                         [](const ::testing::TestParamInfo<OvResult>& info) {
                           return std::string(ovResultName(info.param)).substr(3);
                         });

}  // namespace
}  // namespace orvane
