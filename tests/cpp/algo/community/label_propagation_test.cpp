// Label propagation.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "community_test_support.h"
#include "kyv/algo/label_propagation.h"
#include "test_scale.h"

namespace kyv {
namespace {

using testing::make_graph;
using Lists = std::vector<std::vector<uint32_t>>;

TEST(LabelPropagation, SmallCases) {
  // The count is the number of rounds.
  testing::check_cases({
      {"empty", 0, {}, {}, 50, {}},
      {"isolated nodes", 3, {}, {}, 50, {{0}, {1}, {2}}},
      {"no iterations", 2, {{0, 1}}, {}, 0, {{0}, {1}}},
      {"one edge", 2, {{0, 1}}, {}, 50, {{0, 1}}},
      {"one edge, b first", 2, {{1, 0}}, {}, 50, {{0, 1}}},
      // Node 0's neighbours carry labels 3 and 7 once each: it takes 3, and 7
      // then follows 0.
      {"smallest label on a tie", 8, {{0, 7}, {3, 0}}, {}, 50, {{0, 3, 7}, {1}, {2}, {4}, {5}, {6}}},
      // A self loop counts the node's own label twice against once for 1's.
      {"self loop", 2, {{0, 0}, {0, 1}}, {}, 50, {{0, 1}}},
      {"removed indexes", 5, {{0, 2}, {2, 4}, {1, 3}}, {1, 3}, 50, {{0, 2, 4}}},
      // 3 sees labels 4, 5 and (through 2) 1 once each and takes 1.
      {"two triangles", 6, testing::two_triangles(), {}, 50, {{0, 1, 2, 3, 4, 5}}},
  }, label_propagation_communities);
}

TEST(LabelPropagation, SelfLoopKeepsOwnLabel) {
  // 1 has a self loop and one edge from 0: label 1 counts 2 against 1 for 0.
  // 0 first takes 1's label (its only neighbour); 1 keeps its own.
  CompactGraph g = make_graph(3, {{1, 1}, {0, 1}, {2, 1}, {2, 0}});
  CommunityResult r = label_propagation_communities(g, 50);
  EXPECT_EQ(r.communities, (Lists{{0, 1, 2}}));
}

TEST(LabelPropagation, StopsAtTheIterationLimitWithLabelsAsTheyStand) {
  // Sweep 1: 0 takes 3's label, 1 keeps its own (self loop), 3 takes 1's.
  // Sweep 2: 0 follows 3 to label 1.
  CompactGraph g = make_graph(4, {{3, 1}, {1, 1}, {0, 3}});
  EXPECT_EQ(label_propagation_communities(g, 1).communities, (Lists{{0}, {1, 3}, {2}}));
  EXPECT_EQ(label_propagation_communities(g, 50).communities, (Lists{{0, 1, 3}, {2}}));
}

// The labels of every sweep counted afresh for every live node.
std::vector<uint32_t> labels_by_full_sweeps(const CompactGraph& g, uint64_t max_iterations) {
  std::vector<uint32_t> label(g.node_bound(), kNoCommunity);
  for (uint32_t v : g.live_nodes()) label[v] = v;
  bool changed = !g.live_nodes().empty();
  for (uint64_t sweep = 0; changed && sweep < max_iterations; ++sweep) {
    changed = false;
    for (uint32_t v : g.live_nodes()) {
      std::map<uint32_t, uint64_t> count;
      for (uint32_t x : g.out(v)) ++count[label[x]];
      for (uint32_t x : g.in(v)) ++count[label[x]];
      uint32_t winner = kNoCommunity;
      uint64_t most = 0;
      for (const auto& [l, n] : count)  // ascending labels: the first of the most frequent
        if (n > most) most = n, winner = l;
      if (winner != kNoCommunity && winner != label[v]) label[v] = winner, changed = true;
    }
  }
  return label;
}

TEST(LabelPropagation, RandomGraphsMatchFullSweeps) {
  // Sparse graphs take several sweeps, so later sweeps pass over settled nodes.
  const int rounds = 200 * test::test_scale();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::mt19937_64 rng(round);
    const uint32_t n = 1 + static_cast<uint32_t>(rng() % 80);
    const uint64_t m = rng() % (2 * n + 1);
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (uint64_t e = 0; e < m; ++e) {
      uint32_t a = rng() % n, b = rng() % 6 == 0 ? a : rng() % n;  // self loops now and then
      edges.push_back({a, b});
      if (rng() % 8 == 0) edges.push_back({a, b});  // parallel edges
    }
    std::vector<uint32_t> removed;
    for (uint32_t k = rng() % 3; k > 0; --k) removed.push_back(rng() % n);
    CompactGraph g = make_graph(n, edges, removed);
    const uint64_t limit = round % 5 == 0 ? rng() % 4 : 50;
    std::vector<uint32_t> expected = labels_by_full_sweeps(g, limit);
    EXPECT_EQ(label_propagation_communities(g, limit).communities,
              build_community_result(g, expected).communities);
  }
}

}  // namespace
}  // namespace kyv
