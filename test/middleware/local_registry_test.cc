// The provider's own book of registrations.
#include <gtest/gtest.h>

#include "provider/local_registry.h"
#include "test_support.h"

namespace orvane::provider {
namespace {

// Checks how a registry maps address patterns to nodes: which node a route picks, the timeout kept
// for each node, and the accepted or rejected state kept for each pattern. Each test builds its
// own registry and hands it raw pointers to nodes on the stack, declared before it so that they
// outlive it. No broker or connection takes part.
TEST(LocalRegistry, RoutesToTheMostSpecificNodeAndForgetsRemovedOnes) {
  test::ScriptedNode wide, exact;
  LocalRegistry registry;
  EXPECT_TRUE(registry.addNode("a/**", &wide));
  EXPECT_TRUE(registry.addNode("a/b", &exact));
  EXPECT_FALSE(registry.addNode("a//b", &exact));
  EXPECT_EQ(registry.route("a/b"), &exact);
  EXPECT_EQ(registry.route("a/c/d"), &wide);
  EXPECT_EQ(registry.route("b"), nullptr);
  EXPECT_EQ(registry.removeNode("a/b"), &exact);
  EXPECT_EQ(registry.removeNode("a/b"), nullptr);
  EXPECT_EQ(registry.route("a/b"), &wide);
  EXPECT_FALSE(registry.holdsNode(&exact));
}

TEST(LocalRegistry, TimeoutsFollowTheNodeWhileItIsRegistered) {
  test::ScriptedNode first, second;
  LocalRegistry registry;
  registry.setTimeout(&first, 250);  // before registration, as the module does it
  EXPECT_TRUE(registry.addNode("x", &first));
  EXPECT_TRUE(registry.addNode("y/**", &first));
  EXPECT_EQ(registry.timeoutOf(&first), 250u);
  EXPECT_EQ(registry.patternsOf(&first), (std::vector<std::string>{"x", "y/**"}));
  // Registering another node under a pattern takes the pattern over.
  EXPECT_TRUE(registry.addNode("x", &second));
  EXPECT_EQ(registry.patternsOf(&first), std::vector<std::string>{"y/**"});
  EXPECT_EQ(registry.route("x"), &second);
  // This is the last pattern of `first`, since "x" went to `second` above.
  registry.removeNode("y/**");
  EXPECT_EQ(registry.timeoutOf(&first), 0u);  // gone with its last pattern

  registry.setTimeout(&first, 99);
  // A refused registration also drops a timeout set ahead of it, here 99, although the node had no
  // pattern to lose.
  EXPECT_FALSE(registry.addNode("", &first));
  EXPECT_EQ(registry.timeoutOf(&first), 0u);
}

TEST(LocalRegistry, RejectedPatternsAreNotCountedAsRegistered) {
  test::ScriptedNode node;
  LocalRegistry registry;
  for (const char* pattern : {"c", "a", "b/**"}) registry.addNode(pattern, &node);
  registry.setAcceptance("a", Acceptance::Rejected);
  EXPECT_EQ(registry.registeredPaths(), (std::vector<std::string>{"b/**", "c"}));
  EXPECT_EQ(registry.rejectedPaths(), std::vector<std::string>{"a"});
  registry.setAcceptance("a", Acceptance::Accepted);
  EXPECT_TRUE(registry.rejectedPaths().empty());
  registry.setAcceptance("c", Acceptance::Rejected);
  // Removal has to clear the rejected state as well, or "c" would still be listed.
  registry.removeNode("c");
  EXPECT_TRUE(registry.rejectedPaths().empty());
}

}  // namespace
}  // namespace orvane::provider
