// Address patterns, the segment tree and the broker's provider directory.
#include <gtest/gtest.h>

#include "broker/provider_directory.h"
#include "registry/address_tree.h"

namespace orvane::registry {
namespace {

TEST(AddressPattern, ParsesExactAndSubtreePatterns) {
  struct Case {
    const char* text;
    bool valid;
    bool subtree;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"a", true, false, {"a"}},
      {"a/b/c", true, false, {"a", "b", "c"}},
      {"a/b/**", true, true, {"a", "b"}},
      {"**", true, true, {}},
      {"a*/b", true, false, {"a*", "b"}},
      {"", false, false, {}},
      {"/a", false, false, {}},
      {"a/", false, false, {}},
      {"a//b", false, false, {}},
      {"a/**/b", false, false, {}},
      {"**/**", false, false, {}},
  };
  for (const Case& c : cases) {
    AddressPattern pattern;
    EXPECT_EQ(AddressPattern::parse(c.text, pattern), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(pattern.subtree, c.subtree) << c.text;
    EXPECT_EQ(pattern.segments, c.segments) << c.text;
    EXPECT_EQ(pattern.text(), c.text);
  }
}

AddressPattern pattern(const char* text) {
  AddressPattern parsed;
  EXPECT_TRUE(AddressPattern::parse(text, parsed)) << text;
  return parsed;
}

TEST(AddressTree, TheMostSpecificRegistrationWins) {
  AddressTree<int> tree;
  EXPECT_EQ(tree.insert(pattern("a/**"), 1), nullptr);
  EXPECT_EQ(tree.insert(pattern("a/b/**"), 2), nullptr);
  EXPECT_EQ(tree.insert(pattern("a/b/c"), 3), nullptr);
  EXPECT_EQ(tree.insert(pattern("x/y"), 4), nullptr);
  struct Case {
    const char* address;
    int owner;  // 0: none
  };
  const Case cases[] = {
      {"a", 1},       {"a/z", 1},  {"a/b", 2}, {"a/b/d/e", 2}, {"a/b/c", 3},
      {"a/b/c/d", 2}, {"x/y", 4},  {"x", 0},   {"x/y/z", 0},   {"", 0},
      {"ab", 0},      {"a//b", 1},
  };
  for (const Case& c : cases) {
    const int* owner = tree.resolve(c.address);
    EXPECT_EQ(owner != nullptr ? *owner : 0, c.owner) << c.address;
  }
}

TEST(AddressTree, KeepsTheFirstOccupantAndPrunesOnErase) {
  AddressTree<int> tree;
  EXPECT_EQ(tree.insert(pattern("p/q/r"), 1), nullptr);
  int* occupant = tree.insert(pattern("p/q/r"), 2);
  ASSERT_NE(occupant, nullptr);
  EXPECT_EQ(*occupant, 1);
  // An exact and a subtree registration of one path are different slots.
  EXPECT_EQ(tree.insert(pattern("p/q/r/**"), 3), nullptr);

  std::vector<std::string> names;
  EXPECT_TRUE(tree.children("p", names));
  EXPECT_EQ(names, std::vector<std::string>{"q"});
  EXPECT_TRUE(tree.erase(pattern("p/q/r")));
  EXPECT_FALSE(tree.erase(pattern("p/q/r")));
  EXPECT_TRUE(tree.hasNode("p/q/r"));  // the subtree registration is still there
  EXPECT_TRUE(tree.erase(pattern("p/q/r/**")));
  EXPECT_FALSE(tree.hasNode("p"));
  names.clear();
  EXPECT_TRUE(tree.children("", names));
  EXPECT_TRUE(names.empty());
}

TEST(AddressTree, ListsChildrenInByteOrder) {
  AddressTree<int> tree;
  for (const char* text : {"m/b", "m/a/**", "m/C", "n"}) tree.insert(pattern(text), 0);
  std::vector<std::string> names;
  EXPECT_TRUE(tree.children("m", names));
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b"}));
  names.clear();
  EXPECT_TRUE(tree.children("", names));
  EXPECT_EQ(names, (std::vector<std::string>{"m", "n"}));
  EXPECT_FALSE(tree.children("m/zz", names));
}

}  // namespace
}  // namespace orvane::registry

namespace orvane::broker {
namespace {

TEST(ProviderDirectory, RefusesOthersAndLetsTheSameInstanceTakeOver) {
  ProviderDirectory directory;
  uint64_t replaced = 0;
  EXPECT_EQ(directory.registerNode("a/**", 1, 100, 0, replaced), OV_OK);
  // Another provider: refused. The same connection again: an update.
  EXPECT_EQ(directory.registerNode("a/**", 2, 200, 0, replaced), OV_ALREADY_EXISTS);
  EXPECT_EQ(directory.registerNode("a/**", 1, 100, 50, replaced), OV_OK);
  EXPECT_EQ(directory.resolve("a/x")->timeoutMs, 50u);
  // A more specific registration by someone else is no conflict.
  EXPECT_EQ(directory.registerNode("a/b", 2, 200, 0, replaced), OV_OK);
  EXPECT_EQ(directory.resolve("a/b")->connection, 2u);
  // The first provider reconnected on connection 3 before the broker saw
  // connection 1 end.
  EXPECT_EQ(directory.registerNode("a/**", 3, 100, 0, replaced), OV_OK);
  EXPECT_EQ(replaced, 1u);
  EXPECT_EQ(directory.resolve("a/x")->connection, 3u);
  directory.removeConnection(1);
  EXPECT_EQ(directory.resolve("a/x")->connection, 3u);
  directory.removeConnection(3);
  EXPECT_EQ(directory.resolve("a/x"), nullptr);
  EXPECT_EQ(directory.resolve("a/b")->connection, 2u);
}

TEST(ProviderDirectory, OnlyTheOwnerMayUnregister) {
  ProviderDirectory directory;
  uint64_t replaced = 0;
  EXPECT_EQ(directory.registerNode("n", 1, 0, 0, replaced), OV_OK);
  EXPECT_EQ(directory.unregisterNode("n", 2), OV_INVALID_ADDRESS);
  EXPECT_EQ(directory.setNodeTimeout("n", 2, 5), OV_INVALID_ADDRESS);
  EXPECT_EQ(directory.unregisterNode("n/**", 1), OV_INVALID_ADDRESS);
  EXPECT_EQ(directory.unregisterNode("n", 1), OV_OK);
  EXPECT_EQ(directory.resolve("n"), nullptr);
  EXPECT_EQ(directory.registerNode("bad//pattern", 1, 0, 0, replaced), OV_INVALID_ADDRESS);
}

TEST(ProviderDirectory, TypesAndNodesShareTheAddressSpace) {
  ProviderDirectory directory;
  uint64_t replaced = 0;
  EXPECT_EQ(directory.registerType("types/t", 1, 0, {1, 2, 3}, replaced), OV_OK);
  EXPECT_EQ(directory.registerNode("types/t", 1, 0, 0, replaced), OV_ALREADY_EXISTS);
  EXPECT_EQ(directory.registerType("types/t", 2, 0, {4}, replaced), OV_ALREADY_EXISTS);
  EXPECT_EQ(directory.registerType("types/**", 1, 0, {4}, replaced), OV_INVALID_ADDRESS);
  ASSERT_NE(directory.resolve("types/t"), nullptr);
  EXPECT_TRUE(directory.resolve("types/t")->isType);
  EXPECT_EQ(directory.unregisterNode("types/t", 1), OV_INVALID_ADDRESS);
  EXPECT_EQ(directory.unregisterType("types/t", 1), OV_OK);
}

}  // namespace
}  // namespace orvane::broker
