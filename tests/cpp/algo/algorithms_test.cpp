// Algorithms on CompactGraph where the Python tests cannot reach: very long
// paths (no deep call nesting), NaN weights under the sanitizers, the heap of A*.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kyv/algo/bfs.h"
#include "kyv/algo/centrality.h"
#include "kyv/algo/compact_graph.h"
#include "kyv/algo/components.h"
#include "kyv/algo/shortest_paths.h"

namespace kyv {
namespace {

// Makes a graph whose nodes 0 to n - 1 are all live, with weight 1.0 on each edge unless weights
// are given. Edges are passed on in the order of the list, which the tie tests rely on.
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
  // The edge back to node 0 closes the whole path into one cycle. The graph in path was built
  // before and stays open.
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
  // Component numbers follow completion: the cycle of 1 and 2 ends first and gets 0, then node 0
  // gets 1, then node 3 gets 2.
  EXPECT_EQ(scc.component_of, (std::vector<uint32_t>{1, 0, 0, 2}));
  EXPECT_EQ(scc.component_sizes, (std::vector<uint64_t>{2, 1, 1}));
  ComponentLabels wcc = connected_components(make(3, {{2, 0}}));
  // Direction does not count here, so 2 -> 0 puts nodes 0 and 2 together; node 1 stays alone.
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
        // No weight is negative: 1 -> 3 has sum 4 and weighs 1.0, while 0 -> 0 has sum 0 and
        // weighs NaN.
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
        // NaN == NaN is false, so a pair of NaNs has to be accepted on its own.
        EXPECT_TRUE((std::isnan(x) && std::isnan(y)) || x == y);
      }
    }
    (void)dijkstra_from(g, s);
    (void)astar_path(g, s, 39, [](uint32_t, double& h) { return h = std::nan(""), true; });
  }
  (void)floyd_warshall_distances(g);
}

TEST(ShortestPaths, BreadthFirstPathEqualsTheSearchAndItsPredecessors) {
  CompactGraph g = make(6, {{0, 2}, {0, 1}, {1, 3}, {2, 3}, {3, 4}, {2, 2}, {4, 0}});
  for (uint32_t s = 0; s < 6; ++s)
    for (uint32_t t = 0; t < 6; ++t) {
      auto full = path_from_predecessors(bfs_distances(g, s, t, true), t);
      auto lean = bfs_path(g, s, t);
      ASSERT_EQ(full.has_value(), lean.has_value()) << s << " " << t;
      if (full) {
        EXPECT_EQ(*full, std::vector<uint64_t>(lean->begin(), lean->end()));
      }
    }
  // 0 -> 1 -> 3 is just as short; the edge 0 -> 2 is listed first, and the path through it is the
  // one expected.
  EXPECT_EQ(*bfs_path(g, 0, 3), (std::vector<uint32_t>{0, 2, 3}));
}

// Sparse random multigraphs with self-loops have many shortest paths of equal
// length; the path searched from both ends is still the one-sided search's.
TEST(ShortestPaths, BreadthFirstPathMatchesTheOneSidedSearchOnRandomGraphs) {
  std::mt19937 rng(3);
  int found = 0;
  for (int round = 0; round < 40; ++round) {
    const uint32_t n = 2 + rng() % 50;
    // Between 0 and 3n - 1 edges, so some pairs can have no path, and both searches must agree on
    // that as well.
    std::vector<std::pair<uint32_t, uint32_t>> edges(rng() % (3 * n));
    for (auto& e : edges) e = {static_cast<uint32_t>(rng() % n), static_cast<uint32_t>(rng() % n)};
    CompactGraph g = make(n, edges);
    for (uint32_t s = 0; s < n; ++s)
      for (uint32_t t = 0; t < n; ++t) {
        auto full = path_from_predecessors(bfs_distances(g, s, t, true), t);
        auto lean = bfs_path(g, s, t);
        ASSERT_EQ(full.has_value(), lean.has_value()) << round << " " << s << " " << t;
        if (!full) continue;
        ++found;
        ASSERT_EQ(*full, std::vector<uint64_t>(lean->begin(), lean->end())) << round << " " << s << " " << t;
      }
  }
  // Keeps the test from passing with hardly any path compared.
  EXPECT_GT(found, 5000);
}

TEST(ShortestPaths, AStarTiesFollowItsHeap) {
  // 0 -> {1, 2, 3} all 1.0, each -> 4 at 1.0: the first pushed stays in front.
  CompactGraph g = make(5, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 4}, {3, 4}});
  // Comma expression: the callback stores the estimate in h and returns true to go on; false stops
  // the search.
  auto zero = [](uint32_t, double& h) { return h = 0.0, true; };
  AStarResult r = astar_path(g, 0, 4, zero);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.found->second, (std::vector<uint32_t>{0, 1, 4}));
  auto dj = dijkstra_distances(g, 0, 4, true);
  // On the same tie dijkstra_distances is expected to take node 3, not 1, so the two searches
  // cannot share one expected path.
  EXPECT_EQ(*path_from_predecessors(*dj, 4), (std::vector<uint64_t>{0, 3, 4}));
  // A heuristic that ends the search.
  AStarResult stopped = astar_path(g, 0, 4, [](uint32_t v, double& h) { return h = 0.0, v != 2; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.found);
}

TEST(ShortestPaths, NegativeCycleEndsDijkstra) {
  // The cycle 1 -> 2 -> 1 sums to -2 + 1 = -1, so each trip round it lowers the distance.
  CompactGraph g = make(3, {{0, 1}, {1, 2}, {2, 1}}, {1.0, -2.0, 1.0});
  EXPECT_FALSE(dijkstra_distances(g, 0, 2, true).has_value());
  // This search still returns distances, with minus infinity for node 1 on the cycle, where the
  // other two return no value.
  auto d = dijkstra_from(g, 0);
  EXPECT_EQ(*d[0], 0.0);
  EXPECT_EQ(*d[1], -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(bellman_ford_distances(g, 0).has_value());
}

// The measures computed the plain way: pushing shares source by source, and
// Brandes' accumulation with predecessor lists. The fast versions (pulled
// columns, in-list predecessors, sources in parallel batches) must agree bit
// for bit.
std::vector<double> plain_pagerank(const CompactGraph& g, double d, uint64_t rounds) {
  double n = static_cast<double>(g.node_count());
  std::vector<double> rank(g.node_bound(), 1.0 / n);
  for (uint64_t r = 0; r < rounds; ++r) {
    std::vector<double> next(g.node_bound(), (1.0 - d) / n);
    for (uint32_t k : g.live_nodes()) {
      double deg = static_cast<double>(g.out_degree(k));
      // rank times d is formed before the division, since another order could round differently
      // and break the bit-for-bit match. A node without out-edges skips the loop, so its degree of
      // 0 is never divided by.
      for (uint32_t v : g.out(k)) next[v] = next[v] + (rank[k] * d) / deg;
    }
    double diff = 0.0;
    for (uint32_t i = 0; i < g.node_bound(); ++i) diff += std::fabs(rank[i] - next[i]);
    rank.swap(next);
    // Tested after the swap, so the newer ranks are returned.
    if (diff < 1e-9) break;
  }
  return rank;
}

std::vector<double> plain_betweenness(const CompactGraph& g) {
  uint32_t n = g.node_bound();
  std::vector<double> cb(n, 0.0);
  for (uint32_t s : g.live_nodes()) {
    std::vector<double> sigma(n, 0.0), delta(n, 0.0);
    std::vector<int64_t> dist(n, -1);
    std::vector<std::vector<uint32_t>> preds(n);
    std::vector<uint32_t> queue{s}, stack;
    sigma[s] = 1.0;
    dist[s] = 0;
    for (size_t h = 0; h < queue.size(); ++h) {
      uint32_t v = queue[h];
      stack.push_back(v);
      for (uint32_t w : g.out(v)) {
        if (dist[w] < 0) dist[w] = dist[v] + 1, queue.push_back(w);
        // Also true for a node found on the line above. Parallel edges count once each: two edges
        // v -> w add sigma[v] twice and list v twice.
        if (dist[w] == dist[v] + 1) sigma[w] += sigma[v], preds[w].push_back(v);
      }
    }
    // Nodes come off in reverse order of discovery, so delta[w] is complete before it is shared
    // among predecessors. For 0 -> 1 -> 2 from source 0, node 2 gives node 1 (0 + 1) * (1 / 1) =
    // 1.
    while (!stack.empty()) {
      uint32_t w = stack.back();
      stack.pop_back();
      for (uint32_t v : preds[w]) delta[v] = (delta[w] + 1.0) * (sigma[v] / sigma[w]) + delta[v];
      if (w != s) cb[w] += delta[w];
    }
  }
  return cb;
}

TEST(Centrality, FastMeasuresAgreeBitForBitWithThePlainOnes) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  const uint32_t n = 700;
  uint64_t x = 12345;
  auto next = [&] { return x = x * 6364136223846793005ULL + 1442695040888963407ULL, static_cast<uint32_t>(x >> 33); };
  for (uint32_t i = 0; i < 4000; ++i) edges.emplace_back(next() % n, next() % n);
  for (uint32_t i = 0; i < 50; ++i) edges.emplace_back(i, i + 1), edges.emplace_back(i, i + 1);  // parallel edges
  CompactGraph g = make(n, edges);
  // The vectors are compared exactly. The 1e-9 has to match the threshold fixed in plain_pagerank,
  // or the two could stop after different rounds.
  EXPECT_EQ(pagerank(g, PageRankConfig{0.85, 1e-9, 100}), plain_pagerank(g, 0.85, 100));
  EXPECT_EQ(pagerank(g, PageRankConfig{0.5, 1e-9, 7}), plain_pagerank(g, 0.5, 7));
  EXPECT_EQ(betweenness_centrality(g, false), plain_betweenness(g));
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
  // Each node has an out-edge, so no rank drains away and the total stays 1 up to rounding.
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

}  // namespace
}  // namespace kyv
