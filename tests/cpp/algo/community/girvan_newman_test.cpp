// Girvan-Newman.
#include <gtest/gtest.h>

#include <cmath>

#include "community_test_support.h"
#include "kyv/algo/girvan_newman.h"

namespace kyv {
namespace {

using testing::make_graph;
using Lists = std::vector<std::vector<uint32_t>>;

TEST(GirvanNewman, SmallCases) {
  const std::vector<std::pair<uint32_t, uint32_t>> two_edges = {{0, 1}, {2, 3}};
  // The count is k.
  testing::check_cases({
      {"empty, k 0", 0, {}, {}, 0, {}},
      {"empty, k 1", 0, {}, {}, 1, {}},
      // k 0 and 1: the weakly connected components, nothing removed.
      {"k 0", 4, two_edges, {}, 0, {{0, 1}, {2, 3}}},
      {"k 1", 4, two_edges, {}, 1, {{0, 1}, {2, 3}}},
      {"already split", 4, two_edges, {}, 2, {{0, 1}, {2, 3}}},
      {"k above live count", 4, two_edges, {}, 5, {}},
      {"k above live count, removed", 5, two_edges, {4}, 5, {}},
      {"every node alone", 4, two_edges, {}, 4, {{0}, {1}, {2}, {3}}},
      {"two triangles", 6, testing::two_triangles(), {}, 2, {{0, 1, 2}, {3, 4, 5}}},
      // Both pairs of a <-> b must go before the two stand apart.
      {"both ways", 2, {{0, 1}, {1, 0}}, {}, 2, {{0}, {1}}},
      // A self loop joins nothing and goes last.
      {"self loop", 3, {{0, 0}, {0, 1}, {1, 2}, {2, 2}}, {}, 3, {{0}, {1}, {2}}},
      {"parallel edges are one link", 3, {{0, 1}, {0, 1}, {0, 1}, {1, 2}, {2, 0}}, {}, 3, {{0}, {1}, {2}}},
      {"removed indexes", 6, testing::two_triangles(), {1}, 2, {{0, 2}, {3, 4, 5}}},
      // The triangle's three links tie (the source is no node's predecessor);
      // the last one, (1, 3), goes first, then (0, 3).
      {"ties go to the last link", 4, {{2, 2}, {0, 1}, {0, 1}, {0, 0}, {0, 3}, {1, 3}}, {}, 3, {{0, 1}, {2}, {3}}},
  }, girvan_newman_communities);
}

TEST(GirvanNewman, ModularityCountsRemovedLinks) {
  CompactGraph g = make_graph(6, testing::two_triangles());
  EXPECT_NEAR(girvan_newman_communities(g, 2).modularity, (6.0 - 25.0 / 14.0) / 14.0, 1e-15);
}

// A chain of diamonds a_i -> {b_i, c_i} -> a_{i+1} (a_i = 3i, b_i = 3i + 1,
// c_i = 3i + 2): a_0 reaches a_d by 2^d shortest paths.
CompactGraph diamond_chain(uint32_t d) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t i = 0; i < d; ++i) {
    uint32_t a = 3 * i;
    edges.insert(edges.end(), {{a, a + 1}, {a, a + 2}, {a + 1, a + 3}, {a + 2, a + 3}});
  }
  return make_graph(3 * d + 1, edges);
}

TEST(GirvanNewman, PathCountsBeyondSixtyFourBitsStillSplitInTheMiddle) {
  // 71 diamonds: 2^71 shortest paths end to end. The middle diamond carries the
  // most paths; once one of its sides is gone the other side's links are
  // bridges and the one nearer the middle goes.
  CompactGraph g = diamond_chain(71);
  CommunityResult r = girvan_newman_communities(g, 2);
  ASSERT_EQ(r.communities.size(), 2u);
  EXPECT_EQ(r.communities[0].size(), 107u);
  EXPECT_EQ(r.communities[1].size(), 107u);
  std::vector<uint32_t> of = testing::membership_of(r, g.node_bound());
  for (uint32_t i = 0; i <= 71; ++i) EXPECT_EQ(of[3 * i], i <= 35 ? 0u : 1u) << "a_" << i;
  EXPECT_TRUE(std::isfinite(r.modularity));
}

}  // namespace
}  // namespace kyv
