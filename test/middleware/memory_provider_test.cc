// The built-in memory provider, through a client: attached to the
// system's embedded broker (called directly, no socket), and over the
// socket of a broker that the system does not own. Both must behave alike.
#include "memory_provider/memory_provider.h"

#include <gtest/gtest.h>

#include <memory>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

// The memory provider attached to a broker of this process given to it, to
// the system's embedded broker, or connected over the socket of a broker
// that the system does not own.
enum class Path { AttachedToBroker, AttachedToSystem, OverSocket };

class MemoryProviderTest : public BrokerTest, public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::AttachedToSystem) {
      makeSystem();
      system_->start(true);
    } else {
      ASSERT_NO_FATAL_FAILURE(startBroker());
      makeSystem();
    }
    memory_ = GetParam() == Path::AttachedToBroker ? std::make_unique<MemoryProvider>(*broker_, "mem/**")
                                                   : std::make_unique<MemoryProvider>(*system_, "mem/**");
    ASSERT_EQ(memory_->start(), OV_OK);
    client_.reset(system_->factory()->createClient("ipc://"));
  }

  void TearDown() override {
    client_.reset();
    memory_.reset();
    system_.reset();
    broker_.reset();
  }

  std::unique_ptr<MemoryProvider> memory_;
  std::unique_ptr<IOrvaneClient> client_;
};

INSTANTIATE_TEST_SUITE_P(EveryPath, MemoryProviderTest,
                         ::testing::Values(Path::AttachedToBroker, Path::AttachedToSystem, Path::OverSocket),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param == Path::AttachedToBroker   ? "AttachedToBroker"
                                  : info.param == Path::AttachedToSystem ? "AttachedToSystem"
                                                                         : "OverSocket";
                         });

// An attached memory provider has no connection of its own: the broker
// calls it directly, for single and bulk requests alike.
TEST_P(MemoryProviderTest, OnlyTheSocketPathHasAProviderConnection) {
  if (GetParam() == Path::AttachedToSystem) GTEST_SKIP() << "the embedded broker's counters are not reachable";
  Variant value = makeInt32(1);
  ASSERT_EQ(client_->createSync("mem/counted", value, ""), OV_OK);
  std::vector<BulkRequest> requests(2);
  requests[0].address = requests[1].address = "mem/counted";
  std::vector<BulkResult> results;
  ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].result, OV_OK);
  const broker::BrokerCounters& counters = broker_->counters();
  const bool attached = GetParam() == Path::AttachedToBroker;
  EXPECT_EQ(counters.connectionsAccepted.load(), attached ? 1u : 2u);
  EXPECT_EQ(counters.localNodeCalls.load(), attached ? 3u : 0u);
  // A provider connected to a broker of its own process gets its single
  // requests as direct calls, its bulk entries in a batch on its channel.
  EXPECT_EQ(counters.inProcessProviderCalls.load(), attached ? 0u : 1u);
  EXPECT_EQ(counters.requestsForwarded.load(), attached ? 0u : 2u);
}

TEST_P(MemoryProviderTest, KeepsWhatClientsCreateAndWrite) {
  Variant created = makeInt32(5);
  ASSERT_EQ(client_->createSync("mem/a/x", created, ""), OV_OK);
  int32_t echoed = 0;
  ASSERT_EQ(created.getInt32(echoed), OV_OK);  // the create answer is the stored value
  EXPECT_EQ(echoed, 5);
  Variant duplicate = makeInt32(6);
  EXPECT_EQ(client_->createSync("mem/a/x", duplicate, ""), OV_ALREADY_EXISTS);

  Variant text = makeString("five");
  ASSERT_EQ(client_->writeSync("mem/a/x", text, ""), OV_OK);
  Variant read;
  ASSERT_EQ(client_->readSync("mem/a/x", read, ""), OV_OK);
  EXPECT_EQ(read.type(), VariantType::String);  // the written value's type
  EXPECT_STREQ(static_cast<const char*>(read.data()), "five");

  Variant nothing;
  ASSERT_EQ(client_->createSync("mem/empty", nothing, ""), OV_OK);
  EXPECT_EQ(nothing.type(), VariantType::Empty);
  Variant missing = makeInt32(1);
  EXPECT_EQ(client_->writeSync("mem/none", missing, ""), OV_INVALID_ADDRESS);
  EXPECT_EQ(client_->readSync("mem/none", read, ""), OV_INVALID_ADDRESS);
  EXPECT_EQ(memory_->nodeCount(), 2u);
}

TEST_P(MemoryProviderTest, BrowsesChildrenAndRemovesSubtrees) {
  for (const char* address : {"mem/b", "mem/a", "mem/a/deep/x", "mem/a-1", "mem/a.2", "mem/a/y"}) {
    Variant value = makeInt32(1);
    ASSERT_EQ(client_->createSync(address, value, ""), OV_OK) << address;
  }
  struct Case {
    const char* address;
    OvResult result;
    std::vector<std::string> children;
  };
  const Case before[] = {
      {"mem", OV_OK, {"a", "a-1", "a.2", "b"}},
      {"mem/a", OV_OK, {"deep", "y"}},
      {"mem/a/deep", OV_OK, {"x"}},  // an inner node without a value of its own
      {"mem/b", OV_OK, {}},
      {"mem/zz", OV_INVALID_ADDRESS, {}},
  };
  for (const Case& c : before) {
    Variant answer;
    EXPECT_EQ(client_->browseSync(c.address, answer, ""), c.result) << c.address;
    if (ovIsGood(c.result)) {
      EXPECT_EQ(stringsOf(answer), c.children) << c.address;
    }
  }
  EXPECT_EQ(client_->removeSync("mem/a", ""), OV_OK);
  EXPECT_EQ(client_->removeSync("mem/a", ""), OV_INVALID_ADDRESS);
  Variant answer;
  ASSERT_EQ(client_->browseSync("mem", answer, ""), OV_OK);
  EXPECT_EQ(stringsOf(answer), (std::vector<std::string>{"a-1", "a.2", "b"}));
  EXPECT_EQ(client_->readSync("mem/a/deep/x", answer, ""), OV_INVALID_ADDRESS);
}

TEST_P(MemoryProviderTest, MetadataAndBulkOperations) {
  std::vector<BulkRequest> requests(3);
  requests[0].address = "mem/p";
  requests[0].value.setDouble(1.5);
  requests[1].address = "mem/q";
  requests[1].value.setString("q");
  requests[2].address = "elsewhere";
  requests[2].value.setInt32(1);
  std::vector<BulkResult> results;
  ASSERT_EQ(client_->bulkCreateSync(requests, results, ""), OV_OK);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].result, OV_OK);
  EXPECT_EQ(results[1].result, OV_OK);
  EXPECT_EQ(results[2].result, OV_INVALID_ADDRESS);
  double number = 0;
  EXPECT_EQ(results[0].value.getDouble(number), OV_OK);
  EXPECT_EQ(number, 1.5);

  ASSERT_EQ(client_->bulkReadMetadataSync(requests, results, ""), OV_OK);
  EXPECT_EQ(results[0].value.type(), VariantType::Flatbuffers);
  EXPECT_EQ(results[2].result, OV_INVALID_ADDRESS);
  Variant metadata;
  EXPECT_EQ(client_->readMetadataSync("mem/unknown", metadata, ""), OV_INVALID_ADDRESS);

  ASSERT_EQ(client_->bulkRemoveSync(requests, results, ""), OV_OK);
  EXPECT_EQ(results[0].result, OV_OK);
  EXPECT_EQ(memory_->nodeCount(), 0u);
}

TEST_P(MemoryProviderTest, ASecondMemoryProviderForTheSameSubtreeIsRefused) {
  MemoryProvider second(*system_, "mem/**");
  EXPECT_EQ(second.start(), OV_ALREADY_EXISTS);
  MemoryProvider notASubtree(*system_, "exact");
  EXPECT_EQ(notASubtree.start(), OV_INVALID_ADDRESS);
}

}  // namespace
}  // namespace orvane::test
