// Single-level Louvain.
#include <gtest/gtest.h>

#include "community_test_support.h"
#include "kyv/algo/louvain.h"

namespace kyv {
namespace {

using testing::make_graph;
using Lists = std::vector<std::vector<uint32_t>>;

TEST(Louvain, SmallCases) {
  // The count is the number of passes.
  testing::check_cases({
      {"empty", 0, {}, {}, 100, {}, 0.0},
      // Without edges: one community per live node, ids dense over removed indexes.
      {"no edges", 4, {}, {1}, 100, {{0}, {2}, {3}}, 0.0},
      {"self loop", 1, {{0, 0}}, {}, 100, {{0}}, 0.25},
      // a moves to b (gain 1.0 against 0.0); b has no out-entries and stays.
      {"one edge", 2, {{0, 1}}, {}, 100, {{0, 1}}, 0.25},
      {"one edge, b first", 2, {{1, 0}}, {}, 100, {{0, 1}}, 0.25},
      {"both ways", 2, {{0, 1}, {1, 0}}, {}, 100, {{0, 1}}, 0.25},
      {"no passes", 3, {{0, 1}, {1, 2}}, {}, 0, {{0}, {1}, {2}}, (0.0 - 1.0 / 4 - 1.0 / 4) / 4},
      // Single level on directed lists: 1 and 4 have nobody to gain from.
      {"two triangles", 6, testing::two_triangles(), {}, 100, {{0, 2}, {1}, {3, 5}, {4}}, 0.06632653061224492},
  }, [](const CompactGraph& g, uint64_t passes) { return louvain_communities(g, std::nullopt, passes); });
}

TEST(Louvain, OneMovePerPassUntilNothingMoves) {
  // 0 -> 1 -> 2 -> 3 in a chain: with one pass only the moves of that pass show.
  CompactGraph g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  CommunityResult one = louvain_communities(g, std::nullopt, 1);
  CommunityResult all = louvain_communities(g, std::nullopt, 100);
  EXPECT_EQ(one.communities, louvain_communities(g, 1.0, 1).communities);
  EXPECT_GE(all.modularity, one.modularity);
}

TEST(Louvain, WeightsCountOnlyTowardsTheInnerWeight) {
  // 1 has one heavy edge to 0 and one light edge to 2; with weights 1.0 the
  // tie goes to the first candidate (0), with the weight on 1 -> 2 to 2.
  std::vector<std::pair<uint32_t, uint32_t>> edges = {{1, 0}, {1, 2}};
  EXPECT_EQ(louvain_communities(make_graph(3, edges), std::nullopt, 100).communities, (Lists{{0, 1}, {2}}));
  EXPECT_EQ(louvain_communities(make_graph(3, edges, {}, {1.0, 3.0}), std::nullopt, 100).communities,
            (Lists{{0}, {1, 2}}));
  // All weights 1.0 is the unweighted graph.
  CompactGraph weighted = make_graph(6, testing::two_triangles(), {}, std::vector<double>(7, 1.0));
  CompactGraph plain = make_graph(6, testing::two_triangles());
  EXPECT_EQ(louvain_communities(weighted, std::nullopt, 100).communities,
            louvain_communities(plain, std::nullopt, 100).communities);
}

// A ring of eight 4-cliques, each joined to the next by one edge.
CompactGraph ring_of_cliques() {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t c = 0; c < 8; ++c) {
    uint32_t base = 4 * c;
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t j = 0; j < 4; ++j)
        if (i != j) edges.emplace_back(base + i, base + j);
    edges.emplace_back(base + 3, (base + 4) % 32);
  }
  return make_graph(32, edges);
}

TEST(Louvain, HigherResolutionGivesMoreSmallerCommunities) {
  CompactGraph g = ring_of_cliques();
  size_t at_default = louvain_communities(g, std::nullopt, 100).communities.size();
  EXPECT_EQ(at_default, 8u);
  EXPECT_EQ(louvain_communities(g, 1.0, 100).communities.size(), at_default);
  size_t previous = 0;
  for (double r : {0.0, 0.5, 1.0, 2.0, 4.0, 30.0}) {
    size_t count = louvain_communities(g, r, 100).communities.size();
    EXPECT_GE(count, previous) << r;
    previous = count;
  }
  // Against an expected-edges term 30 times its size no pair is worth joining.
  EXPECT_EQ(previous, 32u);
}

TEST(Louvain, GainFormula) {
  // (k_in - r * k_v * sigma / 2m) / m
  EXPECT_DOUBLE_EQ(modularity_gain(2.0, 3.0, 4.0, 6.0, 1.0), (2.0 - 12.0 / 12.0) / 6.0);
  EXPECT_DOUBLE_EQ(modularity_gain(2.0, 3.0, 4.0, 6.0, 2.0), (2.0 - 24.0 / 12.0) / 6.0);
  EXPECT_DOUBLE_EQ(modularity_gain(0.0, 0.0, 4.0, 6.0, 1.0), 0.0);
}

}  // namespace
}  // namespace kyv
