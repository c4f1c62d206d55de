// Subscriptions through the socket: a native provider sampled once per tick
// however many subscriptions share its nodes, providers that report their
// own changes (native and the memory provider), the client's queue limits,
// keep-alives, events, and a provider process that is killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <mutex>
#include <thread>

#include "broker/broker.h"
#include "memory_provider/memory_provider.h"
#include "middleware/orvane_system.h"
#include "schemas/event_info_generated.h"
#include "schemas/notify_info_generated.h"
#include "schemas/subscription_properties_generated.h"
#include "subscription_support.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using Ms = std::chrono::milliseconds;

class Subscriptions : public BrokerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startBroker());
    makeSystem();
    client_.reset(system_->factory()->createClient("ipc://"));
    provider_.reset(system_->factory5()->createProvider("ipc://"));
    ASSERT_EQ(provider_->start(), OV_OK);
  }

  void expectEveryChangeReportedWithoutSampling(MemoryProvider& memory) {
    ASSERT_EQ(memory.start(), OV_OK);
    Variant one = makeInt32(1);
    ASSERT_EQ(client_->createSync("mem/x", one, ""), OV_OK);
    ASSERT_EQ(client_->createSubscriptionSync(propertiesOf({}), collector_.callback(), ""), OV_OK);
    ASSERT_EQ(client_->subscribeSync("test", "mem/x"), OV_OK);
    ASSERT_TRUE(collector_.waitFor(value("mem/x", 1)));
    for (int32_t v = 2; v <= 5; ++v) {
      Variant next = makeInt32(v);
      ASSERT_EQ(client_->writeSync("mem/x", next, ""), OV_OK);
      ASSERT_TRUE(collector_.waitFor(value("mem/x", v)));
    }
    ASSERT_EQ(client_->removeSync("mem/x", ""), OV_OK);
    ASSERT_TRUE(collector_.waitFor([](const Notification& n) { return n.code == OV_INVALID_ADDRESS; }));
    EXPECT_EQ(counters().samplesSent.load(), 1u);  // the first value only
    EXPECT_EQ(client_->unsubscribeAllSync("test"), OV_OK);
  }

  void TearDown() override {
    // The client goes first: its subscriptions call into collector_, which
    // as a later member would otherwise be destroyed while they still may.
    client_.reset();
    if (provider_) provider_->stop();
  }

  std::unique_ptr<IOrvaneClient> client_;
  std::unique_ptr<IOrvaneProvider> provider_;
  ScriptedNode node_;
  Collector collector_;
};

TEST_F(Subscriptions, NodesSharedBySubscriptionsAreSampledOncePerTickInOneRequestPerProvider) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 10; ++i) {
    addresses.push_back("plant/n" + std::to_string(i));
    node_.set(addresses.back(), makeInt32(i));
  }
  ASSERT_EQ(provider_->registerNode("plant/**", &node_), OV_OK);
  Collector second;
  Rules rules;
  ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), collector_.callback(), ""), OV_OK);
  rules.id = "second";
  ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), second.callback(), ""), OV_OK);
  const std::set<std::string> all(addresses.begin(), addresses.end());
  ASSERT_EQ(client_->subscribeMultiSync("test", all), OV_OK);
  ASSERT_EQ(client_->subscribeMultiSync("second", all), OV_OK);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(collector_.waitFor(value(addresses[i], i)));
    ASSERT_TRUE(second.waitFor(value(addresses[i], i)));
  }
  node_.set("plant/n3", makeInt32(33));
  ASSERT_TRUE(collector_.waitFor(value("plant/n3", 33)));
  ASSERT_TRUE(second.waitFor(value("plant/n3", 33)));
  std::this_thread::sleep_for(Ms(300));
  EXPECT_EQ(client_->unsubscribeAllSync("test"), OV_OK);
  EXPECT_EQ(client_->unsubscribeAllSync("second"), OV_OK);
  // Every request read all ten nodes once: one read per node per tick,
  // not one per subscription.
  const uint64_t samples = counters().samplesSent.load();
  EXPECT_GT(samples, 5u);
  EXPECT_LE(static_cast<uint64_t>(node_.calls.load()), samples * 10);
  EXPECT_GE(static_cast<uint64_t>(node_.calls.load()), (samples - 1) * 10);
  // Only changes were sent: the first values and the one write.
  EXPECT_EQ(collector_.seen().size(), 11u);
}

TEST_F(Subscriptions, ANativeNodeThatReportsItsChangesIsReadOnlyOnce) {
  node_.set("own/a", makeInt32(1));
  ASSERT_EQ(provider_->setNodeReportsChanges(&node_, true), OV_OK);
  ASSERT_EQ(provider_->registerNode("own/**", &node_), OV_OK);
  ASSERT_EQ(client_->createSubscriptionSync(propertiesOf({}), collector_.callback(), ""), OV_OK);
  ASSERT_EQ(client_->subscribeSync("test", "own/a"), OV_OK);
  ASSERT_TRUE(collector_.waitFor(value("own/a", 1)));
  for (int32_t v = 2; v <= 4; ++v) {
    const Variant next = makeInt32(v);
    ASSERT_EQ(provider_->reportChange("own/a", OV_OK, &next), OV_OK);
    ASSERT_TRUE(collector_.waitFor(value("own/a", v)));
  }
  ASSERT_EQ(provider_->reportChange("own/a", OV_INVALID_ADDRESS, nullptr), OV_OK);
  ASSERT_TRUE(collector_.waitFor([](const Notification& n) { return n.code == OV_INVALID_ADDRESS; }));
  std::this_thread::sleep_for(Ms(100));
  EXPECT_EQ(node_.calls.load(), 1);  // the first value only
  // A report for a node of another provider's is not believed.
  std::unique_ptr<IOrvaneProvider> other(system_->factory5()->createProvider("ipc://"));
  ASSERT_EQ(other->start(), OV_OK);
  const Variant forged = makeInt32(99);
  ASSERT_EQ(other->reportChange("own/a", OV_OK, &forged), OV_OK);
  std::this_thread::sleep_for(Ms(100));
  for (const Notification& n : collector_.seen()) EXPECT_FALSE(value("own/a", 99)(n));
}

// Over its own provider connection, or attached to the broker (called
// directly, its changes handed to the broker's loop), alike.
TEST_F(Subscriptions, TheMemoryProviderReportsEveryChangeWithoutBeingSampled) {
  MemoryProvider memory(*system_, "mem/**");
  expectEveryChangeReportedWithoutSampling(memory);
}

TEST_F(Subscriptions, TheAttachedMemoryProviderReportsEveryChangeWithoutBeingSampled) {
  MemoryProvider memory(*broker_, "mem/**");
  expectEveryChangeReportedWithoutSampling(memory);
}

TEST_F(Subscriptions, TheClientsReceiveLimitBoundsEveryQueueAndDiscardsAreCounted) {
  node_.set("q/a", makeInt32(0));
  ASSERT_EQ(provider_->setNodeReportsChanges(&node_, true), OV_OK);
  ASSERT_EQ(provider_->registerNode("q/**", &node_), OV_OK);
  ASSERT_EQ(client_->setTimeout(TimeoutSetting::ZmqHWMRcv, 2), OV_OK);
  Rules rules;
  rules.publishMs = 1000;
  rules.queueSize = 100;
  ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), collector_.callback(), ""), OV_OK);
  ASSERT_EQ(client_->subscribeSync("test", "q/a"), OV_OK);
  ASSERT_TRUE(collector_.waitFor(value("q/a", 0)));
  // Reported within one publish interval: a queue of two keeps the last two.
  for (int32_t v = 1; v <= 5; ++v) {
    const Variant next = makeInt32(v);
    ASSERT_EQ(provider_->reportChange("q/a", OV_OK, &next), OV_OK);
  }
  ASSERT_TRUE(collector_.waitFor(value("q/a", 5)));
  const std::vector<Notification> seen = collector_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(int32Of(seen[1].data), 4);
  EXPECT_EQ(seen[1].discarded, 3u);
  EXPECT_EQ(seen[2].discarded, 0u);
  EXPECT_EQ(counters().changesDiscarded.load(), 3u);
}

TEST_F(Subscriptions, KeepAlivesComeWhenNothingChangesWithConsecutiveNumbers) {
  Rules rules;
  rules.keepAliveMs = 30;
  ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), collector_.callback(), ""), OV_OK);
  const auto keepAlive = [](const Notification& n) { return n.kind == fb::NotifyKind::KeepAlive; };
  ASSERT_TRUE(collector_.waitFor(keepAlive, 3));
  EXPECT_EQ(client_->unsubscribeAllSync("test"), OV_OK);
  const std::vector<Notification> seen = collector_.seen();
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].sequence, i + 1);
  // Nothing comes after unsubscribeAllSync has returned.
  std::this_thread::sleep_for(Ms(100));
  EXPECT_EQ(collector_.seen().size(), seen.size());
  EXPECT_EQ(client_->unsubscribeAllSync("test"), OV_INVALID_VALUE);
}

TEST_F(Subscriptions, EventsReachSubscribersOnlyFromTheProviderOfTheirNode) {
  node_.set("ev/a", makeInt32(0));
  ASSERT_EQ(provider_->registerNode("ev/a", &node_), OV_OK);
  Rules rules;
  rules.publishMs = 60000;
  ASSERT_EQ(client_->createSubscriptionSync(propertiesOf(rules), collector_.callback(), ""), OV_OK);
  ASSERT_EQ(client_->subscribeSync("test", "ev/a"), OV_OK);
  // Another provider is refused at home for a node it does not serve; one
  // whose broader pattern covers the node, which the broker routes to the
  // more specific registration, gets it past that check: the broker drops it.
  std::unique_ptr<IOrvaneProvider> other(system_->factory5()->createProvider("ipc://"));
  ASSERT_EQ(other->start(), OV_OK);
  EXPECT_EQ(other->publishEvent(makeInt32(665), eventInfoFor("ev/a")), OV_INVALID_ADDRESS);
  ScriptedNode broader;
  ASSERT_EQ(other->registerNode("ev/**", &broader), OV_OK);
  ASSERT_EQ(other->publishEvent(makeInt32(666), eventInfoFor("ev/a")), OV_OK);
  EXPECT_EQ(provider_->publishEvent(makeInt32(8), eventInfoFor("ev/b")), OV_INVALID_ADDRESS);
  ASSERT_EQ(provider_->publishEvent(makeInt32(7), eventInfoFor("ev/a")), OV_OK);
  const auto event = [](const Notification& n) { return n.kind == fb::NotifyKind::Event; };
  ASSERT_TRUE(collector_.waitFor(event));
  EXPECT_TRUE(waitUntil([&] { return counters().eventsDropped.load() == 1; }));
  std::vector<Notification> events;
  for (Notification& n : collector_.seen()) {
    if (event(n)) events.push_back(std::move(n));
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(int32Of(events[0].data), 7);
  EXPECT_EQ(events[0].address, "ev/a");
}

TEST(SubscriptionsAcrossProcesses, AKilledProviderIsReportedToItsSubscribers) {
  TempDir dir;
  broker::BrokerOptions options;
  options.ipcPath = dir.path();
  broker::Broker broker(options);
  std::string error;
  ASSERT_EQ(broker.start(error), OV_OK) << error;
  ChildProcess provider(ORVANE_HELPER_PROGRAM, {dir.path(), "remote/**"});
  ASSERT_TRUE(provider.waitForLine("registered"));
  OrvaneSystem system(dir.path());
  Collector collector;  // declared first: it outlives the client that calls it
  std::unique_ptr<IOrvaneClient> client(system.factory()->createClient("ipc://"));
  ASSERT_EQ(client->createSubscriptionSync(propertiesOf({}), collector.callback(), ""), OV_OK);
  ASSERT_EQ(client->subscribeSync("test", "remote/a"), OV_OK);
  const std::string expected = "from " + std::to_string(provider.pid());
  ASSERT_TRUE(collector.waitFor([&](const Notification& n) {
    return n.data.type() == VariantType::String && static_cast<const char*>(n.data.data()) == expected;
  }));
  provider.signal(SIGKILL);
  ASSERT_TRUE(collector.waitFor([](const Notification& n) {
    return n.code == OV_COMMUNICATION_ERROR && n.kind == fb::NotifyKind::Error && n.address == "remote/a";
  }));
  EXPECT_EQ(client->unsubscribeAllSync("test"), OV_OK);
}

}  // namespace
}  // namespace orvane::test
