// Provider registrations end to end: subtrees, the most specific owner,
// conflicts and rejected paths, registration before start, types.
#include <gtest/gtest.h>

#include <memory>

#include "middleware/c_api.h"
#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(true);
    client_.reset(system_->factory()->createClient("ipc://"));
  }

  std::unique_ptr<IOrvaneProvider> startedProvider() {
    std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://"));
    EXPECT_EQ(provider->start(), OV_OK);
    EXPECT_TRUE(provider->isConnected());
    return provider;
  }

  std::string readString(const std::string& address, OvResult expected = OV_OK) {
    Variant value;
    EXPECT_EQ(client_->readSync(address, value, ""), expected) << address;
    return value.type() == VariantType::String ? static_cast<const char*>(value.data()) : "";
  }

  TempDir dir_;
  std::unique_ptr<OrvaneSystem> system_;
  std::unique_ptr<IOrvaneClient> client_;
};

TEST_F(Registration, TheMostSpecificProviderAnswers) {
  ScriptedNode wide, narrow, exact;
  for (const char* address : {"site/a", "site/line/b", "site/line/press"}) {
    wide.set(address, makeString("wide"));
    narrow.set(address, makeString("narrow"));
    exact.set(address, makeString("exact"));
  }
  auto first = startedProvider();
  auto second = startedProvider();
  ASSERT_EQ(first->registerNode("site/**", &wide), OV_OK);
  ASSERT_EQ(second->registerNode("site/line/**", &narrow), OV_OK);
  ASSERT_EQ(first->registerNode("site/line/press", &exact), OV_OK);
  EXPECT_EQ(readString("site/a"), "wide");
  EXPECT_EQ(readString("site/line/b"), "narrow");
  EXPECT_EQ(readString("site/line/press"), "exact");

  ASSERT_EQ(first->unregisterNode("site/line/press"), OV_OK);
  EXPECT_EQ(readString("site/line/press"), "narrow");
  EXPECT_EQ(exact.calls, 1);
}

TEST_F(Registration, ASecondOwnerIsRefusedAndListedAsRejected) {
  ScriptedNode mine, theirs;
  mine.set("shared/x", makeString("mine"));
  auto first = startedProvider();
  auto second = startedProvider();
  ASSERT_EQ(first->registerNode("shared/**", &mine), OV_OK);
  EXPECT_EQ(second->registerNode("shared/**", &theirs), OV_ALREADY_EXISTS);
  EXPECT_EQ(second->registerNode("other", &theirs), OV_OK);

  Variant rejected;
  ASSERT_EQ(OVR_providerGetRejectedNodePaths(second.get(), &rejected), OV_OK);
  EXPECT_EQ(stringsOf(rejected), std::vector<std::string>{"shared/**"});
  Variant registered;
  ASSERT_EQ(second->getRegisteredNodePaths(registered), OV_OK);
  EXPECT_EQ(stringsOf(registered), std::vector<std::string>{"other"});
  EXPECT_EQ(readString("shared/x"), "mine");

  // Once the owner leaves (which the broker sees on its own time), the
  // address is free for the other provider.
  first.reset();
  EXPECT_TRUE(waitUntil([&] { return second->registerNode("shared/**", &theirs) == OV_OK; }));
  ASSERT_EQ(second->getRejectedNodePaths(rejected), OV_OK);
  EXPECT_TRUE(stringsOf(rejected).empty());
}

TEST_F(Registration, NodesRecordedBeforeStartAreRegisteredByStart) {
  ScriptedNode node;
  node.set("early/one", makeString("1"));
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://"));
  EXPECT_EQ(provider->registerNode("early/one", &node), OV_OK);
  EXPECT_EQ(provider->registerNode("early/two/**", &node), OV_OK);
  EXPECT_EQ(provider->registerNode("bad//address", &node), OV_INVALID_ADDRESS);
  EXPECT_FALSE(provider->isConnected());
  readString("early/one", OV_INVALID_ADDRESS);
  ASSERT_EQ(provider->start(), OV_OK);
  EXPECT_EQ(readString("early/one"), "1");
  Variant paths;
  ASSERT_EQ(provider->getRegisteredNodePaths(paths), OV_OK);
  EXPECT_EQ(stringsOf(paths), (std::vector<std::string>{"early/one", "early/two/**"}));

  // stop() keeps the registrations for the next start().
  ASSERT_EQ(provider->stop(), OV_OK);
  EXPECT_FALSE(provider->isConnected());
  readString("early/one", OV_INVALID_ADDRESS);
  ASSERT_EQ(provider->start(), OV_OK);
  EXPECT_EQ(readString("early/one"), "1");
}

TEST_F(Registration, UnregisterNodeOfAnUnknownAddressFails) {
  auto provider = startedProvider();
  EXPECT_EQ(provider->unregisterNode("never/registered"), OV_INVALID_ADDRESS);
}

TEST_F(Registration, TypesAreServedAsFlatbuffersValues) {
  auto provider = startedProvider();
  Variant type;
  type.setBuffer(VariantType::Flatbuffers, 16);
  static_cast<uint8_t*>(type.data())[3] = 9;
  Variant notFlatbuffers = makeInt32(1);
  EXPECT_EQ(provider->registerTypeVariant("types/demo/thing", notFlatbuffers), OV_TYPE_MISMATCH);
  ASSERT_EQ(provider->registerTypeVariant("types/demo/thing", type), OV_OK);

  Variant read;
  ASSERT_EQ(client_->readSync("types/demo/thing", read, ""), OV_OK);
  ASSERT_EQ(read.type(), VariantType::Flatbuffers);
  ASSERT_EQ(read.byteSize(), 16u);
  EXPECT_EQ(static_cast<const uint8_t*>(read.data())[3], 9);
  Variant listed;
  ASSERT_EQ(client_->browseSync("types/demo", listed, ""), OV_OK);
  EXPECT_EQ(stringsOf(listed), std::vector<std::string>{"thing"});
  Variant written = makeInt32(2);
  EXPECT_EQ(client_->writeSync("types/demo/thing", written, ""), OV_UNSUPPORTED);

  Variant registered;
  ASSERT_EQ(provider->getRegisteredType("types/demo/thing", registered), OV_OK);
  EXPECT_EQ(registered.byteSize(), 16u);
  EXPECT_EQ(provider->getRegisteredType("types/none", registered), OV_INVALID_ADDRESS);

  auto other = startedProvider();
  EXPECT_EQ(other->registerTypeVariant("types/demo/thing", type), OV_ALREADY_EXISTS);
  ASSERT_EQ(provider->unregisterType("types/demo/thing"), OV_OK);
  EXPECT_EQ(client_->readSync("types/demo/thing", read, ""), OV_INVALID_ADDRESS);
  EXPECT_EQ(provider->unregisterType("types/demo/thing"), OV_INVALID_ADDRESS);
}

TEST_F(Registration, RegisterTypeReadsAndChecksABinarySchemaFile) {
  auto provider = startedProvider();
  ASSERT_EQ(provider->registerType("types/metadata", ORVANE_SCHEMA_FILE), OV_OK);
  Variant read;
  ASSERT_EQ(client_->readSync("types/metadata", read, ""), OV_OK);
  EXPECT_EQ(read.type(), VariantType::Flatbuffers);
  EXPECT_EQ(std::string(static_cast<const char*>(read.data()) + 4, 4), "BFBS");

  EXPECT_EQ(provider->registerType("types/missing", dir_.path() + "/none.bfbs"), OV_INVALID_VALUE);
  // Any file that is not a binary schema.
  EXPECT_EQ(provider->registerType("types/not-a-schema", "/proc/self/cmdline"), OV_INVALID_VALUE);
}

TEST_F(Registration, ProviderFactoryUnderstandsOnlyIpc) {
  for (const char* remote : {"", "ipc:/", "tcp://", "zmq://x", "ipc://extra"}) {
    std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider(remote));
    EXPECT_EQ(provider, nullptr) << remote;
    std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remote));
    EXPECT_EQ(client, nullptr) << remote;
  }
  std::unique_ptr<IOrvaneClient> tuned(system_->factory()->createClient("ipc://?requestTimeout=500"));
  EXPECT_NE(tuned, nullptr);
  std::unique_ptr<IOrvaneClient> bad(system_->factory()->createClient("ipc://?requestTimeout=soon"));
  EXPECT_EQ(bad, nullptr);
}

}  // namespace
}  // namespace orvane::test
