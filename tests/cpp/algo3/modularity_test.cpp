// Modularity and the building of community results.
#include <gtest/gtest.h>

#include "community_test_support.h"
#include "kyv/algo/community_result.h"

namespace kyv {
namespace {

using testing::make_graph;

constexpr uint32_t X = kNoCommunity;

TEST(Modularity, HandComputedValues) {
  struct Case {
    const char* name;
    uint32_t nodes;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::vector<uint32_t> membership;
    double expected;
  };
  const std::vector<Case> cases = {
      // A = 1, k = 1, m = 1: (1 - 1/2) / 2.
      {"self loop", 1, {{0, 0}}, {0}, 0.25},
      // Without parallel edges one community always scores m/2 / 2m.
      {"one community", 3, {{0, 1}, {1, 2}, {2, 0}, {0, 2}}, {2, 2, 2}, 0.25},
      // Parallel edges: A stays 1, k counts both; sum 1 - (4 + 0 + 0 + 0)/4 = 0, / 4.
      {"parallel", 2, {{0, 1}, {0, 1}}, {0, 0}, 0.0},
      // Triangles {0,1,2} and {3,4,5}: S = 6 - (16 + 9)/14, over 14.
      {"two triangles", 6, testing::two_triangles(), {0, 0, 0, 1, 1, 1}, (6.0 - 25.0 / 14.0) / 14.0},
      // Nodes outside the map take part in no pair.
      {"partial", 6, testing::two_triangles(), {0, 0, 0, X, X, X}, (3.0 - 16.0 / 14.0) / 14.0},
      {"empty map", 2, {{0, 1}}, {X, X}, 0.0},
      {"no edges", 2, {}, {0, 0}, 0.0},
  };
  for (const auto& c : cases) {
    CommunityGraph g = make_graph(c.nodes, c.edges);
    EXPECT_NEAR(modularity(g, c.membership), c.expected, 1e-15) << c.name;
  }
}

TEST(Modularity, SkipsRemovedIndexesAndIgnoresWeights) {
  // Index 1 is removed; its label must never be read.
  CommunityGraph g = make_graph(4, {{0, 2}, {2, 3}, {1, 3}}, {1}, {7.5, -2.0});
  EXPECT_DOUBLE_EQ(modularity(g, std::vector<uint32_t>{0, 0, 0, 0}), 0.25);
}

TEST(BuildCommunityResult, NumbersLabelsByFirstMemberAndListsMembersAscending) {
  CommunityGraph g = make_graph(6, testing::two_triangles(), {4});
  CommunityResult r = build_community_result(g, std::vector<uint32_t>{3, 0, 3, X, 2, 0});
  // Index 4 is removed: its label is ignored.
  EXPECT_EQ(r.communities, (std::vector<std::vector<uint32_t>>{{0, 2}, {1, 5}}));
  EXPECT_EQ(r.node_to_community,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 1}, {2, 0}, {5, 1}}));
  EXPECT_DOUBLE_EQ(r.modularity, modularity(g, std::vector<uint32_t>{0, 1, 0, X, X, 1}));
}

TEST(BuildCommunityResult, EmptyMembershipGivesNoCommunities) {
  CommunityGraph g = make_graph(2, {{0, 1}});
  CommunityResult r = build_community_result(g, std::vector<uint32_t>{X, X});
  EXPECT_TRUE(r.communities.empty());
  EXPECT_TRUE(r.node_to_community.empty());
  EXPECT_EQ(r.modularity, 0.0);
}

}  // namespace
}  // namespace kyv
