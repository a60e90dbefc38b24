// Modularity and the building of community results.
#include <gtest/gtest.h>

#include <bit>
#include <random>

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
    CompactGraph g = make_graph(c.nodes, c.edges);
    EXPECT_NEAR(modularity(g, c.membership), c.expected, 1e-15) << c.name;
  }
}

TEST(Modularity, SkipsRemovedIndexesAndIgnoresWeights) {
  // Index 1 is removed; its label must never be read.
  CompactGraph g = make_graph(4, {{0, 2}, {2, 3}, {1, 3}}, {1}, {7.5, -2.0});
  EXPECT_DOUBLE_EQ(modularity(g, std::vector<uint32_t>{0, 0, 0, 0}), 0.25);
}

// The definition, term by term over every ordered pair of live nodes.
double modularity_by_definition(const AdjacencyGraph& g, const std::vector<uint32_t>& membership) {
  if (g.edge_count() == 0) return 0.0;
  const double m = static_cast<double>(g.edge_count());
  const double two_m = m + m;
  double sum = 0.0;
  for (uint64_t i = 0; i < g.node_bound(); ++i) {
    if (!g.is_live(i) || membership[i] == X) continue;
    for (uint64_t j = 0; j < g.node_bound(); ++j) {
      if (!g.is_live(j) || membership[j] != membership[i]) continue;
      double a = 0.0;
      for (const auto& e : g.out_neighbors(i))
        if (e.node() == j) a = 1.0;
      double ki = static_cast<double>(g.out_neighbors(i).size());
      double kj = static_cast<double>(g.out_neighbors(j).size());
      sum += a - kj * ki / two_m;
    }
  }
  return sum / two_m;
}

TEST(Modularity, LargeCommunitiesGiveTheSameBitsAsTheDefinition) {
  // Large communities take the closed-form rows; the value must not move by a bit.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 12; ++round) {
    uint32_t n = 300 + static_cast<uint32_t>(rng() % 500);
    uint64_t edges = n * (1 + rng() % 12);
    uint32_t groups = 1 + static_cast<uint32_t>(rng() % 4);
    AdjacencyGraph g;
    for (uint32_t i = 0; i < n; ++i) g.add_node();
    for (uint64_t e = 0; e < edges; ++e) g.add_edge(rng() % n, rng() % (round % 3 == 0 ? 5 : n));
    for (uint32_t i = 0; i < n / 20; ++i) g.remove_node(rng() % n);
    std::vector<uint32_t> membership(n);
    for (uint32_t i = 0; i < n; ++i) membership[i] = rng() % 50 == 0 ? X : static_cast<uint32_t>(rng() % groups);
    double expected = modularity_by_definition(g, membership);
    double got = modularity(CompactGraph::from_adjacency_graph(g), membership);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
        << "round " << round << ": " << got << " vs " << expected;
  }
}

TEST(Modularity, PowerOfTwoEdgeCountsGiveTheSameBitsAsTheDefinition) {
  // With 2m a power of two the terms are short binary fractions, so halfway
  // terms and rows that end exactly on a binade boundary turn up; a few hubs
  // give many rows of equal degree and some of large degree.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 8; ++round) {
    const uint32_t n = 200 + static_cast<uint32_t>(rng() % 300);
    const uint64_t edges = uint64_t{256} << (round % 3);
    AdjacencyGraph g;
    for (uint32_t i = 0; i < n; ++i) g.add_node();
    for (uint64_t e = 0; e < edges; ++e) {
      uint32_t from = rng() % 4 == 0 ? static_cast<uint32_t>(rng() % 5) : static_cast<uint32_t>(rng() % n);
      g.add_edge(from, rng() % n);
    }
    std::vector<uint32_t> membership(n);
    for (uint32_t i = 0; i < n; ++i) membership[i] = round % 2 == 0 ? 0 : static_cast<uint32_t>(rng() % 2);
    double expected = modularity_by_definition(g, membership);
    double got = modularity(CompactGraph::from_adjacency_graph(g), membership);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
        << "round " << round << ": " << got << " vs " << expected;
  }
}

TEST(BuildCommunityResult, NumbersLabelsByFirstMemberAndListsMembersAscending) {
  CompactGraph g = make_graph(6, testing::two_triangles(), {4});
  CommunityResult r = build_community_result(g, std::vector<uint32_t>{3, 0, 3, X, 2, 0});
  // Index 4 is removed: its label is ignored.
  EXPECT_EQ(r.communities, (std::vector<std::vector<uint32_t>>{{0, 2}, {1, 5}}));
  EXPECT_EQ(r.node_to_community,
            (std::vector<std::pair<uint32_t, uint64_t>>{{0, 0}, {1, 1}, {2, 0}, {5, 1}}));
  EXPECT_DOUBLE_EQ(r.modularity, modularity(g, std::vector<uint32_t>{0, 1, 0, X, X, 1}));
}

TEST(BuildCommunityResult, EmptyMembershipGivesNoCommunities) {
  CompactGraph g = make_graph(2, {{0, 1}});
  CommunityResult r = build_community_result(g, std::vector<uint32_t>{X, X});
  EXPECT_TRUE(r.communities.empty());
  EXPECT_TRUE(r.node_to_community.empty());
  EXPECT_EQ(r.modularity, 0.0);
}

}  // namespace
}  // namespace kyv
