// A broker whose connections are spread over several event-loop threads:
// many clients and providers at once, connecting, registering, leaving and
// reading across threads, must see exactly what one thread would give
// them; a stop under load must end every thread; the thread setting.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/broker_settings_file.h"
#include "memory_provider/memory_provider.h"
#include "test_support.h"

namespace orvane::test {
namespace {

constexpr int kProviders = 4;
constexpr int kClients = 8;
// Half the peers over the socket (spread over the threads), half through
// the in-process channel (on the main loop).
const char* remoteOf(int index) { return index % 2 == 0 ? "ipc://?inProcess=0" : "ipc://"; }

std::string stableAddress(int provider) { return "p" + std::to_string(provider) + "/stable"; }
std::string churnAddress(int provider) { return "p" + std::to_string(provider) + "/churn"; }

int32_t int32Of(const Variant& value) {
  int32_t number = -1;
  return ovIsGood(value.getInt32(number)) ? number : -1;
}

// One provider with a node whose value names the provider.
struct NamedProvider {
  NamedProvider(OrvaneSystem& system, int index) : provider(system.factory5()->createProvider(remoteOf(index))) {
    stable.set(stableAddress(index), makeInt32(index));
    churn.set(churnAddress(index), makeInt32(1000 + index));
    EXPECT_EQ(provider->start(), OV_OK);
    // A predecessor's registration goes once the broker has seen it leave.
    EXPECT_TRUE(waitUntil([&] { return ovIsGood(provider->registerNode(stableAddress(index), &stable)); }));
  }
  ScriptedNode stable;
  ScriptedNode churn;
  std::unique_ptr<IOrvaneProvider> provider;
};

class BrokerThreads : public BrokerTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    broker::BrokerOptions options;
    options.threads = GetParam();
    ASSERT_NO_FATAL_FAILURE(startBroker(options));
    makeSystem();
    memory_ = std::make_unique<MemoryProvider>(*broker_, "mem/**");
    ASSERT_EQ(memory_->start(), OV_OK);
    for (int i = 0; i < kProviders; ++i) providers_.push_back(std::make_unique<NamedProvider>(*system_, i));
  }

  void TearDown() override {
    providers_.clear();
    memory_.reset();
    system_.reset();
    broker_.reset();
  }

  std::unique_ptr<MemoryProvider> memory_;
  std::vector<std::unique_ptr<NamedProvider>> providers_;
};

INSTANTIATE_TEST_SUITE_P(Threads, BrokerThreads, ::testing::Values(1u, 2u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

// Every client writes and reads back a memory node of its own and reads
// every provider's node, reconnecting now and then, while the providers
// register and unregister a node and one of them leaves and comes back:
// each answer must be the one its request asked for, in its order.
TEST_P(BrokerThreads, ClientsAndProvidersComingAndGoingGetTheirOwnAnswers) {
  std::atomic<bool> done{false};
  std::atomic<int> wrongAnswers{0};
  std::atomic<int> goodReads{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      const std::string own = "mem/client" + std::to_string(t);
      for (int round = 0; !done; ++round) {
        std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remoteOf(t)));
        Variant initial = makeInt32(0);
        if (ovIsBad(client->createSync(own, initial, "")) && round == 0) ++wrongAnswers;
        for (int i = 0; i < 40 && !done; ++i) {
          // Unique to this client: an answer meant for another cannot pass.
          const int32_t number = t * 1000000 + round * 1000 + i;
          Variant written = makeInt32(number);
          Variant read;
          if (ovIsBad(client->writeSync(own, written, "")) || ovIsBad(client->readSync(own, read, "")) ||
              int32Of(read) != number) {
            ++wrongAnswers;
          }
          for (int p = 1; p < kProviders; ++p) {
            Variant value;
            if (ovIsBad(client->readSync(stableAddress(p), value, "")) || int32Of(value) != p) {
              ++wrongAnswers;
            } else {
              ++goodReads;
            }
          }
          // Provider 0 comes and goes: an answer is its value or a failure, never another's.
          Variant value;
          if (ovIsGood(client->readSync(stableAddress(0), value, "")) && int32Of(value) != 0) ++wrongAnswers;
        }
      }
    });
  }
  std::thread churn([&] {
    for (int round = 0; !done; ++round) {
      for (int p = 1; p < kProviders; ++p) {
        NamedProvider& named = *providers_[p];
        EXPECT_EQ(named.provider->registerNode(churnAddress(p), &named.churn), OV_OK);
        EXPECT_EQ(named.provider->unregisterNode(churnAddress(p)), OV_OK);
      }
      if (round % 5 == 0) {
        providers_[0].reset();
        providers_[0] = std::make_unique<NamedProvider>(*system_, 0);
      }
    }
  });
  // Enough for many reconnections and registrations; the checks are on every answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  done = true;
  for (std::thread& client : clients) client.join();
  churn.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_GT(goodReads.load(), 0);
  // Every client is gone: nothing is left counted as queued for it.
  providers_.clear();
  EXPECT_TRUE(waitUntil([&] { return counters().bytesQueuedForPeers.load() == 0; }))
      << counters().bytesQueuedForPeers.load();
}

// A stop while clients read as fast as they can ends every thread and
// closes every connection; the broker then starts again on the same
// directory and serves.
TEST_P(BrokerThreads, StopsUnderLoadAndStartsAgain) {
  std::atomic<bool> done{false};
  std::atomic<int> goodReads{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remoteOf(t)));
      Variant value;
      while (!done) {
        if (ovIsGood(client->readSync(stableAddress(t % kProviders), value, ""))) ++goodReads;
      }
    });
  }
  ASSERT_TRUE(waitUntil([&] { return goodReads.load() > 1000; }));
  broker_->stop();
  EXPECT_FALSE(broker_->running());
  done = true;
  for (std::thread& client : clients) client.join();
  const uint64_t accepted = counters().connectionsAccepted.load();
  EXPECT_GT(accepted, 0u);

  std::string error;
  ASSERT_EQ(broker_->start(error), OV_OK) << error;
  std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient("ipc://?inProcess=0"));
  Variant value;
  // The providers reconnect to the new run and register again.
  EXPECT_TRUE(waitUntil([&] { return ovIsGood(client->readSync(stableAddress(1), value, "")); }));
  EXPECT_EQ(int32Of(value), 1);
  EXPECT_GT(counters().connectionsAccepted.load(), accepted);
}

TEST(BrokerThreadsSetting, TakesTheThreadsOfTheSettingsFileUnlessTheOwnerSetThem) {
  TempDir dir;
  const std::string conf = dir.path() + "/broker.conf";
  struct Case {
    std::string text;
    OvResult expected;
    unsigned threads;  // afterwards, when the owner set none
  };
  const Case cases[] = {
      {"threads = 3\n", OV_OK, 3},
      {"threads = 64\n", OV_OK, 64},
      {"threads = 0\n", OV_INVALID_CONFIGURATION, 0},
      {"threads = 65\n", OV_INVALID_CONFIGURATION, 0},
      {"threads = -2\n", OV_INVALID_CONFIGURATION, 0},
      {"threads = four\n", OV_INVALID_CONFIGURATION, 0},
      {"threads =\n", OV_INVALID_CONFIGURATION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(writeOwnerOnlyFile(conf, c.text));
    broker::BrokerOptions options;
    std::string error;
    EXPECT_EQ(broker::applyBrokerSettingsFile(dir.path(), options, error), c.expected) << error;
    EXPECT_EQ(options.threads, c.threads);
    broker::BrokerOptions owned;
    owned.threads = 2;
    broker::applyBrokerSettingsFile(dir.path(), owned, error);
    EXPECT_EQ(owned.threads, 2u);
  }
}

TEST(BrokerThreadsSetting, TheCommandLineTakesOneTo64Threads) {
  struct Case {
    const char* threads;
    bool serves;
  };
  const Case cases[] = {{"1", true}, {"6", true}, {"0", false}, {"65", false}, {"x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    TempDir dir;
    ChildProcess broker(ORVANE_BROKER_PROGRAM, {"--ipc", dir.path(), "--threads", c.threads});
    if (c.serves) {
      EXPECT_TRUE(broker.waitForLine("orvane-broker listening"));
    } else {
      EXPECT_NE(broker.wait(), 0);
    }
  }
}

}  // namespace
}  // namespace orvane::test
