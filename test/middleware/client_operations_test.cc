// Every client operation end to end: a native client and a native provider
// through the embedded broker of a system.
#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <memory>

#include "middleware/orvane_system.h"
#include "schemas/node_metadata_generated.h"
#include "test_support.h"

namespace orvane::test {
namespace {

class ClientOperations : public ::testing::Test {
 protected:
  // The order matters: the system has to run before either side connects, and the node is filled
  // and registered before the client exists, so a test's first request already finds its owner.
  // Passing true to start brings up the broker as well.
  void SetUp() override {
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(true);
    provider_.reset(system_->factory5()->createProvider("ipc://"));
    ASSERT_NE(provider_, nullptr);
    node_.set("plant/tank/level", makeInt32(42));
    node_.children = {"level", "temperature"};
    ASSERT_EQ(provider_->registerNode("plant/tank/**", &node_), OV_OK);
    ASSERT_EQ(provider_->start(), OV_OK);
    ASSERT_TRUE(provider_->isConnected());
    client_.reset(system_->factory()->createClient("ipc://"));
    ASSERT_NE(client_, nullptr);
    ASSERT_TRUE(client_->isConnected());
  }

  // Both connections go before the system that carries them. The provider is also gone before
  // node_, whose address it was given.
  void TearDown() override {
    client_.reset();
    provider_.reset();
    system_.reset();
  }

  TempDir dir_;
  std::unique_ptr<OrvaneSystem> system_;
  // Registered by raw pointer, so it must stay declared before provider_: members are destroyed in
  // reverse order, and the node has to outlive the provider that calls it.
  ScriptedNode node_;
  std::unique_ptr<IOrvaneProvider> provider_;
  std::unique_ptr<IOrvaneClient> client_;
};

TEST_F(ClientOperations, ReadWriteCreateRemoveReachTheNode) {
  Variant value;
  ASSERT_EQ(client_->readSync("plant/tank/level", value, ""), OV_OK);
  int32_t level = 0;
  ASSERT_EQ(value.getInt32(level), OV_OK);
  EXPECT_EQ(level, 42);

  // The address held an Int32 until now. The write replaces type and value together, which the
  // reread checks.
  Variant written = makeString("full");
  ASSERT_EQ(client_->writeSync("plant/tank/level", written, ""), OV_OK);
  Variant reread;
  ASSERT_EQ(client_->readSync("plant/tank/level", reread, ""), OV_OK);
  EXPECT_EQ(reread.type(), VariantType::String);
  EXPECT_STREQ(static_cast<const char*>(reread.data()), "full");

  Variant created = makeInt32(7);
  ASSERT_EQ(client_->createSync("plant/tank/pump", created, ""), OV_OK);
  int32_t echoed = 0;
  ASSERT_EQ(created.getInt32(echoed), OV_OK);
  EXPECT_EQ(echoed, 7);
  // The address exists since the create above, so a second create is refused, not treated as a
  // write.
  Variant again = makeInt32(8);
  EXPECT_EQ(client_->createSync("plant/tank/pump", again, ""), OV_ALREADY_EXISTS);

  EXPECT_EQ(client_->removeSync("plant/tank/pump", ""), OV_OK);
  // A second remove finds nothing left. It gets the same code as an address nobody owns, although
  // the provider's pattern still covers it.
  EXPECT_EQ(client_->removeSync("plant/tank/pump", ""), OV_INVALID_ADDRESS);
  Variant gone;
  EXPECT_EQ(client_->readSync("plant/tank/pump", gone, ""), OV_INVALID_ADDRESS);
}

TEST_F(ClientOperations, UnownedAddressesAreInvalidForEveryOperation) {
  struct Case {
    const char* name;
    std::function<OvResult(IOrvaneClient&, Variant&)> call;
  };
  const Case cases[] = {
      {"read", [](IOrvaneClient& c, Variant& v) { return c.readSync("nowhere/x", v, ""); }},
      {"write", [](IOrvaneClient& c, Variant& v) { return c.writeSync("nowhere/x", v, ""); }},
      {"create", [](IOrvaneClient& c, Variant& v) { return c.createSync("nowhere/x", v, ""); }},
      {"remove", [](IOrvaneClient& c, Variant&) { return c.removeSync("nowhere/x", ""); }},
      {"browse", [](IOrvaneClient& c, Variant& v) { return c.browseSync("nowhere/x", v, ""); }},
      {"metadata", [](IOrvaneClient& c, Variant& v) { return c.readMetadataSync("nowhere/x", v, ""); }},
      // Inside a registered prefix but outside the subtree.
      {"read beside", [](IOrvaneClient& c, Variant& v) { return c.readSync("plant/pipe", v, ""); }},
  };
  for (const Case& c : cases) {
    // A fresh value for each case, because several of these calls also use the variant for their
    // answer.
    Variant value = makeInt32(1);
    EXPECT_EQ(c.call(*client_, value), OV_INVALID_ADDRESS) << c.name;
  }
  // No call was counted, so the refusals came without asking the node, even for plant/pipe, which
  // shares the first segment with the registered subtree.
  EXPECT_EQ(node_.calls, 0);
}

TEST_F(ClientOperations, BrowseAnswersFromProviderOrRegistry) {
  Variant answer;
  ASSERT_EQ(client_->browseSync("plant/tank", answer, ""), OV_OK);
  // "temperature" has no value in the node, only an entry in its children list, so this answer can
  // only come from the provider.
  EXPECT_EQ(stringsOf(answer), (std::vector<std::string>{"level", "temperature"}));

  // Inner nodes of the registry and the top level come from the broker.
  Variant inner;
  ASSERT_EQ(client_->browseSync("plant", inner, ""), OV_OK);
  EXPECT_EQ(stringsOf(inner), (std::vector<std::string>{"tank"}));
  Variant top;
  ASSERT_EQ(client_->browseSync("", top, ""), OV_OK);
  EXPECT_EQ(stringsOf(top), (std::vector<std::string>{"plant"}));

  // A provider that leaves browsing to the registry.
  node_.mode = ScriptedNode::Mode::Unsupported;
  // The registry knows nothing below plant/tank, since the provider registered a pattern and no
  // single nodes. The fallback is therefore a successful, empty string array and not an error.
  Variant fallback;
  ASSERT_EQ(client_->browseSync("plant/tank", fallback, ""), OV_OK);
  EXPECT_EQ(fallback.type(), VariantType::ArString);
  EXPECT_TRUE(stringsOf(fallback).empty());
}

TEST_F(ClientOperations, MetadataDefaultsToANodeMetadataTable) {
  Variant metadata;
  ASSERT_EQ(client_->readMetadataSync("plant/tank/level", metadata, ""), OV_OK);
  ASSERT_EQ(metadata.type(), VariantType::Flatbuffers);
  // Verification has to come before GetNodeMetadata, which casts the buffer without checking it;
  // reading fields of a malformed table could run past its end.
  flatbuffers::Verifier verifier(static_cast<const uint8_t*>(metadata.data()), metadata.byteSize());
  ASSERT_TRUE(schemas::VerifyNodeMetadataBuffer(verifier));
  const schemas::NodeMetadata* table = schemas::GetNodeMetadata(metadata.data());
  // A FlatBuffers accessor returns null for a field that was never written. The table must
  // therefore carry an empty reference list, which is not the same as leaving it out.
  ASSERT_NE(table->references(), nullptr);
  EXPECT_EQ(table->references()->size(), 0u);
  ASSERT_NE(table->display_name(), nullptr);
  // The display name is the last segment of the address: "level" for plant/tank/level.
  EXPECT_EQ(table->display_name()->str(), "level");
  ASSERT_NE(table->operations(), nullptr);
  EXPECT_TRUE(table->operations()->read());
}

TEST_F(ClientOperations, BulkMixesOwnedAndUnownedAddressesInRequestOrder) {
  std::vector<BulkRequest> requests(3);
  requests[0].address = "nowhere/a";
  requests[1].address = "plant/tank/level";
  requests[2].address = "plant/tank/missing";
  std::vector<BulkResult> results;
  // The call as a whole succeeds although two of its three entries fail; failures are reported per
  // entry.
  ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].address, "nowhere/a");
  EXPECT_EQ(results[0].result, OV_INVALID_ADDRESS);
  EXPECT_EQ(results[1].address, "plant/tank/level");
  EXPECT_EQ(results[1].result, OV_OK);
  int32_t level = 0;
  EXPECT_EQ(results[1].value.getInt32(level), OV_OK);
  EXPECT_EQ(level, 42);
  EXPECT_EQ(results[2].result, OV_INVALID_ADDRESS);
  // Failed entries carry a timestamp too, including the one for an address without an owner.
  for (const BulkResult& result : results) EXPECT_NE(result.timestamp, 0u);

  // An empty request is valid and gives an empty result list.
  std::vector<BulkResult> none;
  EXPECT_EQ(client_->bulkBrowseSync({}, none, ""), OV_OK);
  EXPECT_TRUE(none.empty());
}

TEST_F(ClientOperations, PingAndConnectionState) {
  EXPECT_EQ(client_->pingSync(), OV_OK);
  EXPECT_EQ(client_->getConnectionStatus(), OV_OK);
  EXPECT_EQ(client_->getAuthToken().size(), 32u);
  // The client learns of the stop on its own time, so the test polls for the change before it
  // checks the codes.
  system_->stop(true);
  EXPECT_TRUE(waitUntil([&] { return !client_->isConnected(); }));
  EXPECT_EQ(client_->getConnectionStatus(), OV_CLIENT_NOT_CONNECTED);
  Variant value;
  // The lost connection decides the code here; OV_INVALID_ADDRESS would suggest that a broker had
  // looked the address up.
  EXPECT_EQ(client_->readSync("plant/tank/level", value, ""), OV_CLIENT_NOT_CONNECTED);
}

TEST_F(ClientOperations, SettingsAndCallOptions) {
  struct Case {
    TimeoutSetting setting;
    uint32_t value;
    OvResult expected;
  };
  const Case cases[] = {
      {TimeoutSetting::Ping, 0, OV_OK},          // heartbeats off
      {TimeoutSetting::Idle, 0, OV_OK},          // wait as long as a request
      {TimeoutSetting::Reconnect, 0, OV_OK},     // the 10 ms floor applies
      {TimeoutSetting::Idle, UINT32_MAX, OV_OK},
      {TimeoutSetting::ZmqHWMSnd, 0, OV_INVALID_VALUE},
      {TimeoutSetting::ZmqHWMRcv, 0, OV_INVALID_VALUE},
      {TimeoutSetting::ZmqHWMRcv, 1, OV_OK},
      {static_cast<TimeoutSetting>(5), 1, OV_INVALID_VALUE},
  };
  // All cases run on the same client, so accepted settings add up. The ping afterwards shows that
  // the connection still works with them in force.
  for (const Case& c : cases) {
    EXPECT_EQ(client_->setTimeout(c.setting, c.value), c.expected)
        << static_cast<int>(c.setting) << " " << c.value;
  }
  EXPECT_EQ(client_->pingSync(), OV_OK);

  Variant value;
  EXPECT_EQ(client_->readSync("plant/tank/level", value, "requestTimeout=1000"), OV_OK);
  // In turn: a zero timeout, a missing number, an unknown key and a number with trailing text.
  // Each fails the call instead of being ignored.
  for (const char* options : {"requestTimeout=0", "requestTimeout=", "timeout=5", "requestTimeout=1x"}) {
    EXPECT_EQ(client_->readSync("plant/tank/level", value, options), OV_INVALID_VALUE) << options;
  }
  // Only the read with valid options reached the node; the four bad ones were refused before that.
  EXPECT_EQ(node_.calls, 1);
}

}  // namespace
}  // namespace orvane::test
