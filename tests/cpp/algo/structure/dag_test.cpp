// Topological sort, acyclicity, longest paths and the transitive closure.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/dag.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;
using Pairs = std::set<std::pair<uint32_t, uint32_t>>;
using Order = std::vector<uint32_t>;

// Tests topological sorting, acyclicity, longest paths and the transitive closure, first on small
// graphs with known answers and then on random ones. The closure's pairs are compared as sets, and
// the size check here catches a pair listed twice, which the set alone would hide. In the random
// test a reachability matrix decides which pairs the closure must hold and whether the graph is
// cyclic. That verdict then selects the checks: order and longest path for acyclic graphs, the
// nodes of the error for cyclic ones.
Pairs as_set(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  Pairs s(pairs.begin(), pairs.end());
  EXPECT_EQ(s.size(), pairs.size());
  return s;
}

TEST(Dag, TopologicalOrdersAndCycleErrors) {
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<EdgeSpec> edges;
    std::vector<uint32_t> removed;
    bool acyclic;
    Order nodes;  // the order, or the nodes of the cycle error
  };
  // Ready nodes leave in arrival order. With 0 -> 3 and 1 -> 2, the queue starts as 0, 1; taking 0
  // releases 3 and taking 1 releases 2, giving 0, 1, 3, 2, where a priority queue would give 0, 1,
  // 2, 3. On a cycle the error lists what could not be ordered, so node 3 below the cycle 1, 2 is
  // included although it lies on no cycle.
  std::vector<Case> cases = {
      {"empty", 0, {}, {}, true, {}},
      {"single node", 1, {}, {}, true, {0}},
      {"fifo queue, not a priority queue", 4, {{0, 3}, {1, 2}}, {}, true, {0, 1, 3, 2}},
      {"parallel edges", 2, {{0, 1}, {0, 1}}, {}, true, {0, 1}},
      {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {}, true, {0, 1, 2, 3}},
      {"into one node", 3, {{2, 0}, {1, 0}}, {}, true, {1, 2, 0}},
      {"successors released ascending", 4, {{0, 3}, {0, 1}, {0, 2}}, {}, true, {0, 1, 2, 3}},
      {"removed index", 4, {{3, 0}, {1, 0}}, {2}, true, {1, 3, 0}},
      {"self loop", 2, {{0, 0}}, {}, false, {0}},
      {"downstream of a cycle", 4, {{0, 1}, {1, 2}, {2, 1}, {2, 3}}, {}, false, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactGraph g = make_graph(c.n, c.edges, c.removed);
    auto sorted = topological_sort(g);
    ASSERT_EQ(sorted.ok(), c.acyclic);
    // The error may be read only when sorting failed; the assertion above has already settled
    // which side holds a value.
    EXPECT_EQ(sorted.ok() ? *sorted : sorted.error().nodes, c.nodes);
    EXPECT_EQ(is_dag(g), c.acyclic);
    if (!c.acyclic) {
      EXPECT_FALSE(dag_longest_path(g).has_value());
      EXPECT_FALSE(dag_longest_path_weighted(g).has_value());
    }
  }
}

TEST(Dag, LongestPaths) {
  // An empty graph has no path at all, which differs from the single node below: that one has a
  // path of one node and length 0.
  EXPECT_FALSE(dag_longest_path(make_graph(0, {})).has_value());
  EXPECT_FALSE(dag_longest_path_weighted(make_graph(0, {})).has_value());

  auto single = dag_longest_path(make_graph(1, {}));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->length, 0u);
  EXPECT_EQ(single->path, (Order{0}));
  auto single_w = dag_longest_path_weighted(make_graph(1, {}));
  ASSERT_TRUE(single_w);
  EXPECT_EQ(single_w->cost, 0.0);
  EXPECT_EQ(single_w->path, (Order{0}));

  // The diamond: 3 keeps the distance it got from 1 first.
  auto diamond = dag_longest_path(make_graph(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}));
  ASSERT_TRUE(diamond);
  EXPECT_EQ(diamond->length, 2u);
  EXPECT_EQ(diamond->path, (Order{0, 1, 3}));

  // Parallel edges count as one step, and the weighted search takes the heavier of them, 3.0, not
  // their sum of 5.0.
  CompactGraph parallel = make_graph(2, {{0, 1, 2.0}, {0, 1, 3.0}});
  EXPECT_EQ(dag_longest_path(parallel)->length, 1u);
  EXPECT_EQ(dag_longest_path(parallel)->path, (Order{0, 1}));
  EXPECT_EQ(dag_longest_path_weighted(parallel)->cost, 3.0);
  EXPECT_EQ(dag_longest_path_weighted(parallel)->path, (Order{0, 1}));

  // Weights change the winner: 0 -> 1 -> 3 counts 2 edges, 0 -> 2 -> 3 weighs more.
  CompactGraph weighted = make_graph(4, {{0, 1, 1.0}, {1, 3, 1.0}, {0, 2, 5.0}, {2, 3}});
  // The edge 2 -> 3 has no weight and counts as 1, so the lower route weighs 5 + 1 = 6 against 1 +
  // 1 = 2.
  EXPECT_EQ(dag_longest_path_weighted(weighted)->cost, 6.0);
  EXPECT_EQ(dag_longest_path_weighted(weighted)->path, (Order{0, 2, 3}));

  // Only negative weights: nothing beats a single node.
  auto negative = dag_longest_path_weighted(make_graph(2, {{0, 1, -2.0}}));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->cost, 0.0);
  EXPECT_EQ(negative->path.size(), 1u);
}

// A node is never paired with itself, even when it lies on a cycle: the self loop yields nothing,
// and the two-node cycle yields just the two mixed pairs.
TEST(Dag, TransitiveClosure) {
  EXPECT_TRUE(transitive_closure(make_graph(0, {})).empty());
  EXPECT_TRUE(transitive_closure(make_graph(1, {{0, 0}})).empty());
  EXPECT_EQ(as_set(transitive_closure(make_graph(3, {{0, 1}, {1, 2}}))), (Pairs{{0, 1}, {0, 2}, {1, 2}}));
  EXPECT_EQ(as_set(transitive_closure(make_graph(2, {{0, 1}, {1, 0}}))), (Pairs{{0, 1}, {1, 0}}));
}

// Longest path length in edges by trying every path from every node.
uint64_t brute_force_longest(const CompactGraph& g) {
  uint64_t best = 0;
  std::vector<std::pair<uint32_t, uint64_t>> stack;
  // Each stack entry is one path, held as its end node and its length. Nothing marks visited
  // nodes, so the loop ends only on an acyclic graph; the caller checks that the sort succeeded
  // first.
  for (uint32_t s : g.live_nodes()) stack.emplace_back(s, 0);
  while (!stack.empty()) {
    auto [u, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (uint32_t v : g.out(u)) stack.emplace_back(v, d + 1);
  }
  return best;
}

TEST(Dag, RandomGraphs) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 2 + seed % 10;
    o.edges = static_cast<uint32_t>(seed % 18);
    o.self_loop_share = seed % 4 == 0 ? 0.1 : 0.0;
    CompactGraph any = test::random_graph(seed, o);
    // Reachability by repeated relaxation, the closure's oracle.
    const uint64_t bound = any.node_bound();
    std::vector<std::vector<bool>> reach(bound, std::vector<bool>(bound, false));
    test::for_each_edge(any, [&](uint32_t u, uint32_t v, double) { reach[u][v] = true; });
    // The middle node k has to be the outermost loop. After round k the matrix knows the paths
    // whose inner nodes are at most k, and the next round builds on them.
    for (uint64_t k = 0; k < bound; ++k)
      for (uint64_t i = 0; i < bound; ++i)
        for (uint64_t j = 0; j < bound; ++j)
          if (reach[i][k] && reach[k][j]) reach[i][j] = true;
    Pairs expected;
    bool cyclic = false;
    for (uint64_t i = 0; i < bound; ++i) {
      // A node that reaches itself lies on a cycle, self loops included. The diagonal decides
      // acyclicity here but is kept out of the expected pairs.
      cyclic = cyclic || reach[i][i];
      for (uint64_t j = 0; j < bound; ++j)
        if (reach[i][j] && i != j) expected.insert({static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
    }
    EXPECT_EQ(as_set(transitive_closure(any)), expected);
    auto sorted = topological_sort(any);
    EXPECT_EQ(sorted.ok(), !cyclic);
    if (sorted.ok()) {
      // Inverts the order into a position per node, so that each edge can be checked to point
      // forwards. Slots of nodes missing from the order keep 0.
      std::vector<size_t> at(bound, 0);
      for (size_t i = 0; i < sorted->size(); ++i) at[(*sorted)[i]] = i;
      EXPECT_EQ(sorted->size(), any.node_count());
      test::for_each_edge(any, [&](uint32_t u, uint32_t v, double) { EXPECT_LT(at[u], at[v]); });
      auto longest = dag_longest_path(any);
      ASSERT_TRUE(longest);
      EXPECT_EQ(longest->length, brute_force_longest(any));
      EXPECT_EQ(longest->path.size(), longest->length + 1);
    } else {
      // Every listed node lies on a cycle or below one.
      for (uint32_t u : sorted.error().nodes) {
        bool below = false;
        for (uint64_t c = 0; c < bound; ++c) below = below || (reach[c][c] && (c == u || reach[c][u]));
        EXPECT_TRUE(below) << u;
      }
    }
  }
}

}  // namespace
}  // namespace kyv
