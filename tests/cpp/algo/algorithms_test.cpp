// Algorithms on CompactGraph where the Python tests cannot reach: very long
// paths (no deep call nesting), NaN weights under the sanitizers, the heap of A*.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kyv/algo/centrality.h"
#include "kyv/algo/compact_graph.h"
#include "kyv/algo/components.h"
#include "kyv/algo/shortest_paths.h"

namespace kyv {
namespace {

CompactGraph make(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& edges, std::vector<double> weights = {}) {
  std::vector<uint32_t> s, t;
  for (auto [a, b] : edges) s.push_back(a), t.push_back(b);
  if (weights.empty()) weights.assign(edges.size(), 1.0);
  return CompactGraph::from_edge_list(std::vector<bool>(n, true), s, t, weights);
}

TEST(Components, MillionNodePathRunsWithoutRecursion) {
  const uint32_t n = 1'000'000;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t i = 0; i + 1 < n; ++i) edges.emplace_back(i, i + 1);
  CompactGraph path = make(n, edges);
  ComponentLabels scc = strongly_connected_components(path);
  EXPECT_EQ(scc.component_count, n);
  EXPECT_EQ(scc.component_of[n - 1], 0u);  // the end completes first
  EXPECT_EQ(scc.component_of[0], n - 1);
  edges.emplace_back(n - 1, 0);
  ComponentLabels one = strongly_connected_components(make(n, edges));
  EXPECT_EQ(one.component_count, 1u);
  EXPECT_EQ(one.component_sizes[0], n);
  EXPECT_EQ(connected_components(path).component_count, 1u);
}

TEST(Components, NumbersAndSizes) {
  // 0 -> 1 -> 2 -> 1, and 3 alone with a loop.
  CompactGraph g = make(4, {{0, 1}, {1, 2}, {2, 1}, {3, 3}});
  ComponentLabels scc = strongly_connected_components(g);
  EXPECT_EQ(scc.component_of, (std::vector<uint32_t>{1, 0, 0, 2}));
  EXPECT_EQ(scc.component_sizes, (std::vector<uint64_t>{2, 1, 1}));
  ComponentLabels wcc = connected_components(make(3, {{2, 0}}));
  EXPECT_EQ(wcc.component_of, (std::vector<uint32_t>{0, 1, 0}));
  EXPECT_EQ(wcc.component_count, 2u);
}

TEST(ShortestPaths, NaNWeightsStayDefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<double> weights;
  for (uint32_t a = 0; a < 40; ++a)
    for (uint32_t b = 0; b < 40; ++b)
      if ((a * 7 + b) % 5 == 0) {
        edges.emplace_back(a, b);
        weights.push_back((a + b) % 3 == 0 ? nan : static_cast<double>(a % 4));
      }
  CompactGraph g = make(40, edges, weights);
  for (uint32_t s = 0; s < 40; ++s) {
    auto r = dijkstra_distances(g, s, 39, true);
    ASSERT_TRUE(r.has_value());
    auto again = dijkstra_distances(g, s, 39, true);
    for (uint32_t v = 0; v < 40; ++v) {
      ASSERT_EQ(r->distances[v].has_value(), again->distances[v].has_value());
      if (r->distances[v]) {
        double x = *r->distances[v], y = *again->distances[v];
        EXPECT_TRUE((std::isnan(x) && std::isnan(y)) || x == y);
      }
    }
    (void)dijkstra_from(g, s);
    (void)astar_path(g, s, 39, [](uint32_t, double& h) { return h = std::nan(""), true; });
  }
  (void)floyd_warshall_distances(g);
}

TEST(ShortestPaths, AStarTiesFollowItsHeap) {
  // 0 -> {1, 2, 3} all 1.0, each -> 4 at 1.0: the first pushed stays in front.
  CompactGraph g = make(5, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 4}, {3, 4}});
  auto zero = [](uint32_t, double& h) { return h = 0.0, true; };
  AStarResult r = astar_path(g, 0, 4, zero);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.found->second, (std::vector<uint32_t>{0, 1, 4}));
  auto dj = dijkstra_distances(g, 0, 4, true);
  EXPECT_EQ(*path_from_predecessors(*dj, 4), (std::vector<uint64_t>{0, 3, 4}));
  // A heuristic that ends the search.
  AStarResult stopped = astar_path(g, 0, 4, [](uint32_t v, double& h) { return h = 0.0, v != 2; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.found);
}

TEST(ShortestPaths, NegativeCycleEndsDijkstra) {
  CompactGraph g = make(3, {{0, 1}, {1, 2}, {2, 1}}, {1.0, -2.0, 1.0});
  EXPECT_FALSE(dijkstra_distances(g, 0, 2, true).has_value());
  auto d = dijkstra_from(g, 0);
  EXPECT_EQ(*d[0], 0.0);
  EXPECT_EQ(*d[1], -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(bellman_ford_distances(g, 0).has_value());
}

TEST(Centrality, BetweennessOverManySourcesIsStable) {
  // A larger graph than one batch of sources, so batching and threads show.
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  const uint32_t n = 3000;
  for (uint32_t i = 0; i < n; ++i) {
    edges.emplace_back(i, (i * 17 + 3) % n);
    edges.emplace_back(i, (i * 31 + 7) % n);
    edges.emplace_back(i, (i + 1) % n);
  }
  CompactGraph g = make(n, edges);
  auto first = betweenness_centrality(g, true);
  auto second = betweenness_centrality(g, true);
  EXPECT_EQ(first, second);
  auto pr = pagerank(g, PageRankConfig{});
  EXPECT_EQ(pr, pagerank(g, PageRankConfig{}));
  double sum = 0;
  for (double x : pr) sum += x;
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

}  // namespace
}  // namespace kyv
