// Kruskal spanning forests and the stable weight sort they rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/spanning_tree.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;

using Triples = std::vector<std::tuple<uint32_t, uint32_t, double>>;

// Flattens each edge to (source, target, weight) and keeps the list order, so comparing two
// results also checks the order in which edges were accepted, not just which ones were chosen.
Triples triples(const std::vector<SpanningEdge>& tree) {
  Triples out;
  for (const auto& e : tree) out.emplace_back(e.source, e.target, e.weight);
  return out;
}

// Kruskal as written: a stable sort of the whole list, every edge examined.
Triples reference_tree(const CompactGraph& g, bool maximize) {
  std::vector<WeightedEdge> edges = weighted_edges(g);
  std::stable_sort(edges.begin(), edges.end(), [&](const WeightedEdge& a, const WeightedEdge& b) {
    // Both comparisons are strict, so equal weights count as ties in either direction and the
    // stable sort leaves them in edge list order. Sorting ascending and reversing the result would
    // turn the ties around.
    return maximize ? a.weight > b.weight : a.weight < b.weight;
  });
  // A plain union-find indexed by node id, hence sized by the node bound. Joining points one root
  // at the other with no ranking or path shortening, which keeps the reference simple and does not
  // affect which edges are accepted.
  std::vector<uint32_t> root(g.node_bound());
  for (uint32_t i = 0; i < root.size(); ++i) root[i] = i;
  auto find = [&](uint32_t x) {
    while (root[x] != x) x = root[x];
    return x;
  };
  Triples out;
  for (const auto& e : edges) {
    uint32_t a = find(e.source), b = find(e.target);
    // Equal roots mean the edge would close a cycle. A self loop ends here too, since both of its
    // ends have the same root.
    if (a == b) continue;
    root[a] = b;
    out.emplace_back(e.source, e.target, e.weight);
  }
  return out;
}

TEST(SpanningTree, HandFixtures) {
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<EdgeSpec> edges;
    Triples minimum, maximum;
  };
  // The expected lists are in acceptance order: "forest" gives weight 2.0 first for the minimum
  // and 5.0 first for the maximum. An edge without a weight counts as 1.0. In "both directions"
  // the edge 0 -> 1 wins the tie although it was added second.
  std::vector<Case> cases = {
      {"empty", 0, {}, {}, {}},
      {"single node", 1, {}, {}, {}},
      {"self loop", 2, {{0, 0, 0.5}, {1, 1}}, {}, {}},
      {"parallel", 2, {{0, 1, 3.0}, {0, 1, 1.0}}, {{0, 1, 1.0}}, {{0, 1, 3.0}}},
      {"both directions", 2, {{1, 0}, {0, 1}}, {{0, 1, 1.0}}, {{0, 1, 1.0}}},
      {"direction ignored", 3, {{0, 2}, {1, 2}}, {{0, 2, 1.0}, {1, 2, 1.0}}, {{0, 2, 1.0}, {1, 2, 1.0}}},
      {"ties in edge order", 3, {{0, 1}, {0, 2}, {1, 2}}, {{0, 1, 1.0}, {0, 2, 1.0}}, {{0, 1, 1.0}, {0, 2, 1.0}}},
      {"forest", 4, {{0, 1, 2.0}, {2, 3, 5.0}}, {{0, 1, 2.0}, {2, 3, 5.0}}, {{2, 3, 5.0}, {0, 1, 2.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactGraph g = make_graph(c.n, c.edges);
    EXPECT_EQ(triples(spanning_tree(g, false)), c.minimum);
    EXPECT_EQ(triples(spanning_tree(g, true)), c.maximum);
  }
}

TEST(SpanningTree, RemovedIndexesAndTheEdgeList) {
  // 0 -> 2 leaves with node 2; 3 -> 1 comes before 1 -> 0 in the edge list.
  CompactGraph g = make_graph(4, {{1, 0, 2.0}, {0, 2}, {3, 1, 2.0}}, {2});
  auto edges = weighted_edges(g);
  // Stops the test here on a wrong size, because the next lines index the list directly.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].source, 1u);
  EXPECT_EQ(edges[1].source, 3u);
  EXPECT_EQ(triples(spanning_tree(g, false)), (Triples{{1, 0, 2.0}, {3, 1, 2.0}}));
}

TEST(SpanningTree, RandomGraphsMatchAPlainKruskal) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 2 + seed % 20;
    o.edges = static_cast<uint32_t>(seed % 60);
    // Weights drawn from 0.5 to 5.0 are cut to whole numbers 0 to 4, so up to 59 edges share few
    // values and the result depends on how ties are ordered.
    o.integer_weights = true;  // many ties
    o.removed = static_cast<uint32_t>(seed % 3);
    CompactGraph g = test::random_graph(seed, o);
    for (bool maximize : {false, true}) EXPECT_EQ(triples(spanning_tree(g, maximize)), reference_tree(g, maximize));
  }
}

std::vector<EdgeSpec> long_edge_list(uint32_t n, bool with_nan) {
  std::vector<EdgeSpec> edges;
  for (uint32_t i = 0; i < 3000; ++i) {
    uint32_t u = (i * 7919u) % n, v = (i * 104729u + 13) % n;
    std::optional<double> w = static_cast<double>(i % 11);
    if (with_nan && i % 5 == 0) w = std::numeric_limits<double>::quiet_NaN();
    if (i % 13 == 0) w = -0.0;  // equal to 0.0: keeps its place among the zeros
    if (i % 17 == 0) w = std::nullopt;
    edges.push_back({u, v, w});
  }
  return edges;
}

// Many distinct weights: negative, zero of both signs, infinite, ties.
std::vector<EdgeSpec> varied_edge_list(uint32_t n) {
  std::vector<EdgeSpec> edges;
  const double inf = std::numeric_limits<double>::infinity();
  for (uint32_t i = 0; i < 5000; ++i) {
    // Spreads the weights from -60 to about 84.6 in steps of 1/7. The pattern repeats after 1013
    // edges, which supplies the ties.
    double w = static_cast<double>((i * 7919u) % 1013) / 7.0 - 60.0;
    if (i % 97 == 0) w = inf;
    if (i % 89 == 0) w = -inf;
    if (i % 31 == 0) w = i % 2 ? 0.0 : -0.0;
    // Gives 0, 1e-300 or 2e-300. The two tiny values must still sort above both zeros, so a sort
    // that rounded them away would be caught.
    if (i % 11 == 0) w = 1e-300 * (i % 3);
    edges.push_back({(i * 31u) % n, (i * 17u + 5) % n, w});
  }
  return edges;
}

TEST(SpanningTree, LongListsSortLikeAStableSort) {
  // Both lists are free of NaN, because std::stable_sort needs a strict weak ordering and
  // comparisons with NaN do not give one.
  for (const auto& edges : {long_edge_list(400, false), varied_edge_list(400)}) {
    CompactGraph g = make_graph(400, edges);
    for (bool descending : {false, true}) {
      std::vector<WeightedEdge> list = weighted_edges(g);
      std::vector<WeightedEdge> expected = list;
      stable_sort_by_weight(list, descending);
      std::stable_sort(expected.begin(), expected.end(), [&](const WeightedEdge& a, const WeightedEdge& b) {
        return descending ? a.weight > b.weight : a.weight < b.weight;
      });
      ASSERT_EQ(list.size(), expected.size());
      for (size_t i = 0; i < list.size(); ++i) {
        // The endpoints identify the edge that landed in each place, so tied edges that changed
        // order show up even though their weights are equal.
        EXPECT_EQ(list[i].source, expected[i].source);
        EXPECT_EQ(list[i].target, expected[i].target);
      }
    }
    EXPECT_EQ(triples(spanning_tree(g, false)), reference_tree(g, false));
    EXPECT_EQ(triples(spanning_tree(g, true)), reference_tree(g, true));
  }
}

TEST(SpanningTree, NaNWeightsAreSortedSomewhereAndTheForestIsComplete) {
  const uint32_t n = 400;
  CompactGraph g = make_graph(n, long_edge_list(n, true));
  for (bool descending : {false, true}) {
    std::vector<WeightedEdge> list = weighted_edges(g);
    // Counts with isnan, since NaN never equals itself. With NaNs no particular order can be
    // expected, so the test checks only that the sort neither loses nor invents entries.
    auto count_nans = [](const std::vector<WeightedEdge>& l) {
      size_t k = 0;
      for (const auto& e : l) k += std::isnan(e.weight);
      return k;
    };
    size_t before = count_nans(list);
    stable_sort_by_weight(list, descending);
    EXPECT_EQ(list.size(), 3000u);
    EXPECT_GT(before, 0u);
    EXPECT_EQ(count_nans(list), before);
  }
  // A forest over the 400 nodes: k - c edges whatever the NaNs did.
  auto tree = spanning_tree(g, false);
  std::vector<uint32_t> root(n);
  for (uint32_t i = 0; i < n; ++i) root[i] = i;
  auto find = [&](uint32_t x) {
    while (root[x] != x) x = root[x];
    return x;
  };
  uint32_t groups = n;
  test::for_each_edge(g, [&](uint32_t u, uint32_t v, double) {
    uint32_t a = find(u), b = find(v);
    // Both parts of the comma expression belong to the if: each real join lowers the group count
    // by one. Four nodes with edges 0-1 and 2-3 end with 2 groups, so a full forest has 4 - 2 = 2
    // edges.
    if (a != b) root[a] = b, --groups;
  });
  EXPECT_EQ(tree.size(), n - groups);
}

}  // namespace
}  // namespace kyv
