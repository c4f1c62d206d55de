// A node's metadata narrowed to what a session may do: the operations it
// lists lose the ones refused, in place, and nothing else changes.
#include "broker/metadata_operations.h"

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/default_metadata.h"
#include "broker/value_encoding.h"
#include "protocol/body_reader.h"
#include "schemas/node_metadata_generated.h"
#include "security/access_rules.h"

namespace orvane::broker {
namespace {

namespace fb = orvane::schemas;

// The field order matters: the expected values in the cases below are positional, so {true, false,
// false, false, true} means read and browse.
struct Operations {
  bool read, write, create, remove, browse;
  bool operator==(const Operations& other) const {
    return read == other.read && write == other.write && create == other.create && remove == other.remove &&
           browse == other.browse;
  }
};

// The operations an encoded metadata value lists.
Operations operationsOf(const std::vector<uint8_t>& value) {
  // The metadata table sits inside an encoded value, so the value is unwrapped first and only its
  // payload is handed to FlatBuffers.
  protocol::BodyReader reader(value.data(), value.size());
  protocol::ValueView view;
  EXPECT_TRUE(reader.getValueView(view));
  const auto* operations = flatbuffers::GetRoot<fb::NodeMetadata>(view.data)->operations();
  return {operations->read(), operations->write(), operations->create(), operations->remove(), operations->browse()};
}

// A fresh buffer for each use, since narrowing edits it in place. The kAccessAll case passes only
// if this node lists all five operations, because narrowing never switches one on.
std::vector<uint8_t> providerNodeMetadata() {
  std::vector<uint8_t> value;
  appendDefaultMetadataValue(value, "plant/setpoint", DefaultNodeKind::ProviderNode);
  return value;
}

TEST(MetadataOperations, ListsOnlyTheOperationsTheSessionMayDo) {
  const struct {
    uint32_t granted;
    Operations listed;
  } cases[] = {
      {security::kAccessAll, {true, true, true, true, true}},
      {security::kAccessRead | security::kAccessBrowse, {true, false, false, false, true}},
      {security::kAccessRead | security::kAccessWrite, {true, true, false, false, false}},
      {0, {false, false, false, false, false}},
  };
  for (const auto& [granted, listed] : cases) {
    std::vector<uint8_t> value = providerNodeMetadata();
    const size_t size = value.size();
    // Grants are a bit mask tested per operation: with read and browse granted, asking for
    // kAccessWrite gives 0, so write is cleared, while asking for kAccessRead leaves read listed.
    narrowMetadataOperations(value, [&](uint32_t access) { return (granted & access) != 0; });
    EXPECT_EQ(operationsOf(value), listed) << granted;
    EXPECT_EQ(value.size(), size);
  }
}

TEST(MetadataOperations, AnOperationTheNodeDoesNotListStaysOffAndIsNotAskedFor) {
  std::vector<uint8_t> value;
  appendDefaultMetadataValue(value, "plant", DefaultNodeKind::Folder);  // browse only
  std::vector<uint32_t> asked;
  // Grants whatever it is asked, so an operation that ends up off was off in the folder's own
  // metadata; the recorded calls show which were queried.
  narrowMetadataOperations(value, [&](uint32_t access) {
    asked.push_back(access);
    return true;
  });
  EXPECT_EQ(operationsOf(value), (Operations{false, false, false, false, true}));
  EXPECT_EQ(asked, std::vector<uint32_t>{security::kAccessBrowse});
}

TEST(MetadataOperations, LeavesAnythingButAMetadataTableAsItIs) {
  std::vector<uint8_t> truncated = providerNodeMetadata();
  // Cuts into the end of a valid value, so its start still looks like metadata but the content is
  // incomplete.
  truncated.resize(truncated.size() - 8);
  const std::vector<std::vector<uint8_t>> values = {
      encodeStringList({"a", "b"}),
      encodeNoValue(),
      truncated,
      {},
  };
  for (const std::vector<uint8_t>& original : values) {
    std::vector<uint8_t> value = original;
    // Refusing everything would clear any operation that was found, so unchanged bytes show that
    // nothing was edited, the empty buffer included.
    narrowMetadataOperations(value, [](uint32_t) { return false; });
    EXPECT_EQ(value, original);
  }
}

}  // namespace
}  // namespace orvane::broker
