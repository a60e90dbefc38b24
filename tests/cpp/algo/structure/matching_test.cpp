// The greedy weight matching with its heap order, and the maximum cardinality
// matching.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/matching.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;
using Pairs = std::set<std::pair<uint32_t, uint32_t>>;

Pairs matching_set(const NodePairs& pairs) { return Pairs(pairs.begin(), pairs.end()); }

// No node twice, no node with itself, smaller index first, every pair an edge.
void expect_matching(const CompactGraph& g, const NodePairs& pairs) {
  std::set<std::pair<uint32_t, uint32_t>> edges;
  test::for_each_edge(g, [&](uint32_t u, uint32_t v, double) { edges.insert({std::min(u, v), std::max(u, v)}); });
  std::vector<bool> used(g.node_bound(), false);
  for (auto [a, b] : pairs) {
    EXPECT_LT(a, b);
    EXPECT_TRUE(edges.count({a, b})) << a << "," << b;
    EXPECT_FALSE(used[a]) << a;
    EXPECT_FALSE(used[b]) << b;
    used[a] = used[b] = true;
  }
}

// The size of a maximum matching, by trying both choices for the lowest free node.
size_t brute_force_matching_size(const CompactGraph& g) {
  const uint32_t n = static_cast<uint32_t>(g.node_bound());
  std::vector<std::vector<bool>> adjacent(n, std::vector<bool>(n, false));
  test::for_each_edge(g, [&](uint32_t u, uint32_t v, double) {
    if (u != v) adjacent[u][v] = adjacent[v][u] = true;
  });
  std::function<size_t(uint64_t)> best = [&](uint64_t taken) -> size_t {
    uint32_t u = 0;
    while (u < n && ((taken >> u) & 1)) ++u;
    if (u == n) return 0;
    size_t result = best(taken | (uint64_t{1} << u));
    for (uint32_t v = u + 1; v < n; ++v)
      if (adjacent[u][v] && !((taken >> v) & 1))
        result = std::max(result, 1 + best(taken | (uint64_t{1} << u) | (uint64_t{1} << v)));
    return result;
  };
  return best(0);
}

TEST(Matching, HandFixtures) {
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<EdgeSpec> edges;
    std::vector<uint32_t> removed;
    Pairs weight, cardinality;
  };
  std::vector<Case> cases = {
      {"empty", 0, {}, {}, {}, {}},
      {"no edges", 3, {}, {}, {}, {}},
      {"single edge", 2, {{1, 0}}, {}, {{0, 1}}, {{0, 1}}},
      {"heavier edge first", 3, {{0, 1, 1.0}, {1, 2, 2.0}}, {}, {{1, 2}}, {{0, 1}}},
      {"equal weights in heap order", 4, {{0, 1}, {1, 2}, {2, 3}}, {}, {{0, 1}, {2, 3}}, {{0, 1}, {2, 3}}},
      {"self loop alone", 1, {{0, 0}}, {}, {}, {}},
      {"self loop beside an edge", 2, {{0, 0, 9.0}, {0, 1}}, {}, {{0, 1}}, {{0, 1}}},
      {"both directions", 2, {{0, 1}, {1, 0}}, {}, {{0, 1}}, {{0, 1}}},
      {"removed index", 3, {{0, 1, 1.0}, {1, 2, 5.0}}, {2}, {{0, 1}}, {{0, 1}}},
      // Greedy takes the middle edge; the largest matching takes both ends.
      {"path of three edges", 4, {{0, 1, 1.0}, {1, 2, 2.0}, {2, 3, 1.0}}, {}, {{1, 2}}, {{0, 1}, {2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactGraph g = make_graph(c.n, c.edges, c.removed);
    EXPECT_EQ(matching_set(max_weight_matching(g)), c.weight);
    EXPECT_EQ(matching_set(max_cardinality_matching(g)), c.cardinality);
  }
}

TEST(Matching, TriangleGivesOnePairNotTwo) {
  CompactGraph g = make_graph(3, {{0, 1}, {0, 2}, {2, 1}});
  NodePairs pairs = max_cardinality_matching(g);
  expect_matching(g, pairs);
  EXPECT_EQ(pairs.size(), 1u);
}

TEST(Matching, BlossomsAreShrunk) {
  // A 5-cycle 0..4 with a tail 4 -> 5 and a pendant 6 -> 0: the free nodes 5
  // and 6 are joined only through the odd cycle.
  CompactGraph g = make_graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {4, 5}, {6, 0}});
  NodePairs pairs = max_cardinality_matching(g);
  expect_matching(g, pairs);
  EXPECT_EQ(pairs.size(), 3u);
}

TEST(Matching, HeapOrderAmongEqualWeights) {
  // Five edges of weight 1.0 and one of 2.0: the 2.0 edge leaves first, then the
  // sift rules decide. The greedy result is a matching with the heavy pair.
  CompactGraph g = make_graph(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4, 2.0}, {4, 5}, {5, 0}});
  NodePairs pairs = max_weight_matching(g);
  expect_matching(g, pairs);
  EXPECT_TRUE(matching_set(pairs).count({3, 4}));
}

TEST(Matching, RandomGraphs) {
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 2 + seed % 12;
    o.edges = static_cast<uint32_t>(seed % 25);
    o.self_loop_share = 0.1;
    o.removed = static_cast<uint32_t>(seed % 3);
    CompactGraph g = test::random_graph(seed, o);
    NodePairs greedy = max_weight_matching(g);
    expect_matching(g, greedy);
    NodePairs largest = max_cardinality_matching(g);
    expect_matching(g, largest);
    EXPECT_EQ(largest.size(), brute_force_matching_size(g));
  }
}

TEST(Matching, DistinctWeightsGoHeaviestFirst) {
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 10;
    o.edges = 30;
    o.parallel_share = 0.0;
    o.self_loop_share = 0.1;
    o.unweighted_share = 0.0;  // continuous random weights: all distinct
    CompactGraph g = test::random_graph(seed, o);
    std::vector<std::tuple<double, uint32_t, uint32_t>> edges;
    test::for_each_edge(g, [&](uint32_t u, uint32_t v, double w) { edges.emplace_back(w, u, v); });
    std::sort(edges.rbegin(), edges.rend());
    std::vector<bool> used(g.node_bound(), false);
    Pairs expected;
    for (auto [w, u, v] : edges) {
      if (u == v || used[u] || used[v]) continue;
      used[u] = used[v] = true;
      expected.insert({std::min(u, v), std::max(u, v)});
    }
    EXPECT_EQ(matching_set(max_weight_matching(g)), expected);
  }
}

TEST(Matching, LongAugmentingPathsStayOffTheCallStack) {
  // The path e1, 0, 1, ..., n-1, e2. Each end also has three neighbours x that
  // are paired early with leaves y of their own, so the ends come last in the
  // greedy start, which pairs (0, 1), (2, 3), ... and leaves both ends free:
  // the one augmenting path runs the whole length.
  const uint32_t n = 20000, e1 = n, e2 = n + 1;
  std::vector<EdgeSpec> edges;
  for (uint32_t i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1});
  edges.push_back({e1, 0});
  edges.push_back({n - 1, e2});
  uint32_t next = n + 2;
  for (uint32_t end : {e1, e2}) {
    for (int k = 0; k < 3; ++k, next += 2) {
      edges.push_back({next, end});
      edges.push_back({next, next + 1});
    }
  }
  CompactGraph g = make_graph(next, edges);
  NodePairs pairs;
  test::run_on_small_stack([&] { pairs = max_cardinality_matching(g); }, 128 * 1024);
  expect_matching(g, pairs);
  EXPECT_EQ(pairs.size(), (n + 2) / 2 + 6);
}

}  // namespace
}  // namespace kyv
