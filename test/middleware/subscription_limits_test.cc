// What one client may make the broker's subscription engine hold or do,
// whatever its subscriptions ask: queued bytes per subscription and per
// client, subscriptions and subscribed addresses per client, the shortest
// sampling interval; and their settings in broker.conf.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/broker.h"
#include "broker/broker_settings_file.h"
#include "middleware/c_api.h"
#include "subscription_support.h"
#include "test_support.h"

namespace orvane::test {
namespace {

constexpr size_t kValueBytes = 64 * 1024;

class SubscriptionLimits : public BrokerTest {
 protected:
  void start(const broker::SubscriptionLimits& limits) {
    broker::BrokerOptions options;
    options.subscriptionLimits = limits;
    ASSERT_NO_FATAL_FAILURE(startBroker(options));
    makeSystem();
    client_.reset(system_->factory()->createClient("ipc://"));
    provider_.reset(system_->factory5()->createProvider("ipc://"));
    ASSERT_EQ(provider_->start(), OV_OK);
    node_.set("q/a", makeString("first"));
    ASSERT_EQ(provider_->setNodeReportsChanges(&node_, true), OV_OK);
    ASSERT_EQ(provider_->registerNode("q/**", &node_), OV_OK);
  }

  // A subscription of q/a, collected into a collector of its own.
  void subscribe(const Rules& rules) {
    collectors_.push_back(std::make_unique<Collector>());
    ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), collectors_.back()->callback(), ""), OV_OK);
    ASSERT_EQ(client_->subscribeSync(rules.id, "q/a"), OV_OK);
  }

  void TearDown() override {
    client_.reset();
    if (provider_) provider_->stop();
  }

  std::unique_ptr<IOrvaneClient> client_;
  std::unique_ptr<IOrvaneProvider> provider_;
  ScriptedNode node_;
  std::vector<std::unique_ptr<Collector>> collectors_;
};

// A large value numbered `n`: every one differs from the others.
Variant largeValue(int n) {
  std::string text(kValueBytes, 'x');
  text.replace(0, std::to_string(n).size(), std::to_string(n));
  return makeString(text);
}

// The number a large value carries, 0 for any other notification.
int numberOf(const Notification& n) {
  if (n.kind != fb::NotifyKind::DataChange || n.data.byteSize() < kValueBytes) return 0;
  return std::atoi(static_cast<const char*>(n.data.data()));
}

TEST_F(SubscriptionLimits, QueuedBytesAreBoundedPerSubscriptionAndPerClientAndDiscardsAreReported) {
  constexpr uint64_t kBound = 512 * 1024;
  constexpr int kChanges = 40;
  struct Case {
    const char* what;
    uint64_t subscriptionBytes;
    uint64_t clientBytes;
    int subscriptions;
  };
  const Case cases[] = {
      {"one subscription, its own bound", kBound, 64u << 20, 1},
      {"two subscriptions, the client's bound", 16u << 20, kBound, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    collectors_.clear();
    broker::SubscriptionLimits limits;
    limits.subscriptionQueueBytes = c.subscriptionBytes;
    limits.clientQueueBytes = c.clientBytes;
    ASSERT_NO_FATAL_FAILURE(start(limits));
    // The client asks for far more than the bounds let through.
    for (int i = 0; i < c.subscriptions; ++i) {
      Rules rules;
      rules.id = "s" + std::to_string(i);
      rules.publishMs = 1500;
      rules.queueSize = 1000;
      ASSERT_NO_FATAL_FAILURE(subscribe(rules));
    }
    for (auto& collector : collectors_) {
      ASSERT_TRUE(collector->waitFor([](const Notification& n) { return n.address == "q/a"; }));
    }
    // Reported within one publish interval, right after the first values went out.
    for (int n = 1; n <= kChanges; ++n) {
      const Variant next = largeValue(n);
      ASSERT_EQ(provider_->reportChange("q/a", OV_OK, &next), OV_OK);
    }
    size_t kept = 0;
    for (auto& collector : collectors_) {
      ASSERT_TRUE(collector->waitFor([](const Notification& n) { return numberOf(n) == kChanges; }));
      size_t delivered = 0, discarded = 0;
      for (const Notification& n : collector->seen()) {
        if (numberOf(n) == 0) continue;
        ++delivered;
        discarded += n.discarded;
      }
      EXPECT_EQ(delivered + discarded, static_cast<size_t>(kChanges));
      kept += delivered;
    }
    // What was queued at once fits the bound (one value beyond it at most).
    EXPECT_LE(kept, kBound / kValueBytes + 1);
    EXPECT_GT(kept, 0u);
  }
}

// The module's modify, through the C function it calls.
OvResult modify(IOrvaneClient& client, const std::string& id, const std::vector<std::string>& addresses) {
  std::vector<const char*> pointers;
  for (const std::string& address : addresses) pointers.push_back(address.c_str());
  return OVR_clientSubscribeModifySync(&client, id.c_str(), pointers.data(), static_cast<uint32_t>(pointers.size()));
}

TEST_F(SubscriptionLimits, SubscriptionsAndTheirAddressesAreBoundedPerClientAndRefusedWhole) {
  broker::SubscriptionLimits limits;
  limits.subscriptionsPerClient = 3;
  limits.addressesPerClient = 4;
  ASSERT_NO_FATAL_FAILURE(start(limits));
  Collector collector;
  const auto create = [&](IOrvaneClient& client, const std::string& id) {
    Rules rules;
    rules.id = id;
    return client.createSubscriptionSync(propertiesOf(rules), collector.callback(), "");
  };
  for (const char* id : {"s0", "s1", "s2"}) ASSERT_EQ(create(*client_, id), OV_OK);
  EXPECT_EQ(create(*client_, "s3"), OV_LIMIT_MAX);
  // Another client has a budget of its own.
  std::unique_ptr<IOrvaneClient> other(system_->factory()->createClient("ipc://"));
  EXPECT_EQ(create(*other, "s3"), OV_OK);
  EXPECT_EQ(other->unsubscribeAllSync("s3"), OV_OK);
  other.reset();

  struct Step {
    const char* what;
    std::function<OvResult()> run;
    OvResult expected;
  };
  const Step steps[] = {
      {"two addresses",
       [&] {
         return client_->subscribeMultiSync("s0", {"q/a", "q/b"});
       },
       OV_OK},
      {"three more, one too many",
       [&] {
         return client_->subscribeMultiSync("s1", {"q/c", "q/d", "q/e"});
       },
       OV_LIMIT_MAX},
      {"an address held already costs nothing", [&] { return client_->subscribeSync("s0", "q/a"); }, OV_OK},
      {"two more: none of the refused three was kept",
       [&] {
         return client_->subscribeMultiSync("s1", {"q/x", "q/y"});
       },
       OV_OK},
      {"the same address in another subscription counts", [&] { return client_->subscribeSync("s2", "q/a"); },
       OV_LIMIT_MAX},
      {"a modify that grows beyond",
       [&] {
         return modify(*client_, "s0", {"q/a", "q/b", "q/c"});
       },
       OV_LIMIT_MAX},
      {"a modify that stays within", [&] { return modify(*client_, "s0", {"q/c"}); }, OV_OK},
      {"what a modify that shrinks frees", [&] { return client_->subscribeSync("s2", "q/a"); }, OV_OK},
      {"a subscription that ends frees its addresses and its place",
       [&] {
         const OvResult ended = client_->unsubscribeAllSync("s1");
         return ovIsBad(ended) ? ended : create(*client_, "s3");
       },
       OV_OK},
      {"so do they",
       [&] {
         return client_->subscribeMultiSync("s3", {"q/x", "q/y"});
       },
       OV_OK},
  };
  for (const Step& step : steps) EXPECT_EQ(step.run(), step.expected) << step.what;
  // Nothing of a refused command was subscribed.
  EXPECT_TRUE(collector.waitFor([](const Notification& n) { return n.address == "q/y"; }));
  for (const Notification& n : collector.seen()) EXPECT_NE(n.address, "q/e");
  for (const char* id : {"s0", "s2", "s3"}) EXPECT_EQ(client_->unsubscribeAllSync(id), OV_OK);
}

TEST_F(SubscriptionLimits, NodesAreSampledNoMoreOftenThanTheBrokersShortestInterval) {
  constexpr uint64_t kShortestMs = 100;
  broker::SubscriptionLimits limits;
  limits.minSamplingIntervalMs = kShortestMs;
  ASSERT_NO_FATAL_FAILURE(start(limits));
  ScriptedNode sampled;  // read at every sampling, as it reports nothing itself
  sampled.set("s/x", makeInt32(1));
  ASSERT_EQ(provider_->registerNode("s/**", &sampled), OV_OK);
  struct Case {
    uint64_t askedMs;
    uint64_t expectedMs;
  };
  const Case cases[] = {{1, kShortestMs}, {250, 250}};
  constexpr auto kWindow = std::chrono::milliseconds(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.askedMs);
    Collector collector;
    Rules rules;
    rules.id = "sampled";
    rules.samplingMs = c.askedMs;
    ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), collector.callback(), ""), OV_OK);
    ASSERT_EQ(client_->subscribeSync("sampled", "s/x"), OV_OK);
    ASSERT_TRUE(collector.waitFor([](const Notification& n) { return n.address == "s/x"; }));
    const uint64_t before = counters().samplesSent.load();
    std::this_thread::sleep_for(kWindow);
    const uint64_t samples = counters().samplesSent.load() - before;
    const uint64_t expected = kWindow.count() / c.expectedMs;
    EXPECT_LE(samples, expected + 2);
    EXPECT_GE(samples + 2, expected);
    ASSERT_EQ(client_->unsubscribeAllSync("sampled"), OV_OK);
  }
}

TEST(SubscriptionSettingsFile, TakesEachLimitUnlessTheOwnerSetItAndRefusesWhatIsNoPositiveNumber) {
  TempDir dir;
  const std::string conf = dir.path() + "/broker.conf";
  struct Case {
    std::string text;
    OvResult expected;
    uint64_t broker::SubscriptionLimits::*field;
    uint64_t value;  // the field's value afterwards
  };
  using L = broker::SubscriptionLimits;
  const L defaults;
  const Case cases[] = {
      {"subscription-queue-bytes = 1000\n", OV_OK, &L::subscriptionQueueBytes, 1000},
      {"client-queue-bytes = 2000\n", OV_OK, &L::clientQueueBytes, 2000},
      {"subscriptions-per-client = 3\n", OV_OK, &L::subscriptionsPerClient, 3},
      {"addresses-per-client = 4\n", OV_OK, &L::addressesPerClient, 4},
      {"min-sampling-interval-ms = 50\n", OV_OK, &L::minSamplingIntervalMs, 50},
      {"client-queue-bytes = 0\n", OV_INVALID_CONFIGURATION, &L::clientQueueBytes, defaults.clientQueueBytes},
      {"client-queue-bytes = -5\n", OV_INVALID_CONFIGURATION, &L::clientQueueBytes, defaults.clientQueueBytes},
      {"client-queue-bytes = 1e6\n", OV_INVALID_CONFIGURATION, &L::clientQueueBytes, defaults.clientQueueBytes},
      {"client-queue-bytes = 99999999999999999999\n", OV_INVALID_CONFIGURATION, &L::clientQueueBytes,
       defaults.clientQueueBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(writeOwnerOnlyFile(conf, c.text));
    broker::BrokerOptions options;
    std::string error;
    EXPECT_EQ(broker::applyBrokerSettingsFile(dir.path(), options, error), c.expected) << error;
    EXPECT_EQ(options.subscriptionLimits.*c.field, c.value);
    // A limit the owner set is kept.
    broker::BrokerOptions owned;
    owned.subscriptionLimits.*c.field = 7;
    broker::applyBrokerSettingsFile(dir.path(), owned, error);
    EXPECT_EQ(owned.subscriptionLimits.*c.field, 7u);
  }
}

}  // namespace
}  // namespace orvane::test
