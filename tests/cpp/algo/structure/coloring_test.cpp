// Greedy node and edge colourings and the chromatic number estimate.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/coloring.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;

// Checks the colouring functions against hand-worked graphs, random graphs and one large star. The
// edge colouring is turned into a map here, where a pair reported twice fails the test, and is
// then compared with expected colours or with an independent first-fit model. Node colourings come
// back as a vector indexed by node, with kNoColor at removed indices. The random test runs the
// three greedy strategies on one graph and expects the chromatic estimate to be the smallest
// colour count among them.
std::map<std::pair<uint32_t, uint32_t>, uint32_t> as_map(const std::vector<PairColor>& pairs) {
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m;
  for (const auto& p : pairs) EXPECT_TRUE(m.emplace(std::make_pair(p.from, p.to), p.color).second);
  return m;
}

// The edge colouring as written: fresh sets of the colours at both ends, a
// search upward from 0, the pair's colour replaced.
std::map<std::pair<uint32_t, uint32_t>, uint32_t> reference_edge_coloring(const CompactGraph& g) {
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> color;
  auto colors_at = [&](uint32_t x, std::set<uint32_t>& out) {
    for (uint32_t y : g.out(x))
      if (auto it = color.find({x, y}); it != color.end()) out.insert(it->second);
    for (uint32_t y : g.in(x))
      if (auto it = color.find({y, x}); it != color.end()) out.insert(it->second);
  };
  test::for_each_edge(g, [&](uint32_t u, uint32_t v, double) {
    // A repeated pair finds its own earlier colour in this set. For 0 -> 1 given twice, the first
    // pass stores 0, the second sees 0 as taken and overwrites it with 1, which is the result the
    // hand fixture expects.
    std::set<uint32_t> used;
    colors_at(u, used);
    colors_at(v, used);
    uint32_t c = 0;
    while (used.count(c)) ++c;
    color[{u, v}] = c;
  });
  return color;
}

// The expected vector covers removed indices too, and the expected estimate is 1 even when the
// graph has no nodes.
struct ColoringCase {
  const char* name;
  uint32_t n;
  std::vector<EdgeSpec> edges;
  std::vector<uint32_t> removed;
  std::vector<uint32_t> node_colors;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> edge_colors;
  uint64_t chromatic;
};

TEST(Coloring, HandFixtures) {
  const uint32_t X = kNoColor;
  std::vector<ColoringCase> cases = {
      {"empty", 0, {}, {}, {}, {}, 1},
      {"no edges", 3, {}, {}, {0, 0, 0}, {}, 1},
      {"single edge", 2, {{0, 1}}, {}, {0, 1}, {{{0, 1}, 0}}, 2},
      {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {}, {0, 1, 2}, {{{0, 1}, 0}, {{1, 2}, 1}, {{2, 0}, 2}}, 3},
      {"both directions", 2, {{0, 1}, {1, 0}}, {}, {0, 1}, {{{0, 1}, 0}, {{1, 0}, 1}}, 2},
      {"parallel edges", 2, {{0, 1}, {0, 1}}, {}, {0, 1}, {{{0, 1}, 1}}, 2},
      {"self loop", 2, {{0, 0}}, {}, {0, 0}, {{{0, 0}, 0}}, 1},
      {"removed index", 4, {{0, 1}, {1, 3}, {3, 0}, {2, 3}}, {2}, {0, 1, X, 2},
       {{{0, 1}, 0}, {{1, 3}, 1}, {{3, 0}, 2}}, 3},
  };
  // In the removed index case node 2 takes its edge 2 -> 3 with it, so 3 is adjacent to 1 and 0
  // alone and gets colour 2, while slot 2 stays kNoColor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactGraph g = make_graph(c.n, c.edges, c.removed);
    EXPECT_EQ(node_coloring(g), c.node_colors);
    EXPECT_EQ(greedy_coloring(g, ColoringStrategy::Natural), c.node_colors);
    EXPECT_EQ(as_map(edge_coloring(g)), c.edge_colors);
    EXPECT_EQ(chromatic_number(g), c.chromatic);
  }
}

// Counting edges in both directions would rank 0 and 2 first with three each and give 0, 2, 1, 2,
// so the expected vector tells the two degree rules apart.
TEST(Coloring, LargestFirstTakesOutDegreeAndKeepsIndexOrderOnTies) {
  // Out-degrees: 0 -> 1, 1 -> 2, 2 -> 0, 3 -> 2. Order: 1, 3, 0, 2.
  CompactGraph g = make_graph(4, {{0, 2}, {1, 0}, {1, 2}, {3, 0}, {3, 2}});
  // 1 takes 0; 3 takes 0 (not adjacent to 1); 0 sees 1 and 3 (colour 0) -> 1;
  // 2 sees 0 (1), 1 (0), 3 (0) -> 2.
  EXPECT_EQ(greedy_coloring(g, ColoringStrategy::LargestFirst), (std::vector<uint32_t>{1, 0, 2, 0}));
}

TEST(Coloring, SmallestLastRemovesAMinimumEachStep) {
  // A 5-wheel whose hub has out-degree 0: the hub goes first, so it is
  // coloured last; a greedy natural order would need a fourth colour here.
  CompactGraph g = make_graph(6, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                                    {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}});
  auto colors = greedy_coloring(g, ColoringStrategy::SmallestLast);
  for (uint32_t u = 1; u <= 5; ++u) EXPECT_NE(colors[u], colors[0]);
  // The rim is an odd cycle and needs three colours, and the hub touches each rim node, so a
  // proper colouring of this graph takes four.
  EXPECT_LE(chromatic_number(g), 4u);
}

TEST(Coloring, RandomGraphsAreProperAndMatchTheWrittenEdgeRule) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 3 + seed % 12;
    o.edges = static_cast<uint32_t>(seed % 40);
    o.parallel_share = 0.2;
    CompactGraph g = test::random_graph(seed, o);
    uint64_t best = UINT64_MAX;
    for (auto s : {ColoringStrategy::Natural, ColoringStrategy::LargestFirst, ColoringStrategy::SmallestLast}) {
      auto colors = greedy_coloring(g, s);
      ASSERT_EQ(colors.size(), g.node_bound());
      // Starting at 1 matches the estimate for graphs without edges or nodes. Otherwise the count
      // is the highest colour plus one, added in 64 bits.
      uint64_t count = 1;
      for (uint64_t u = 0; u < g.node_bound(); ++u) {
        EXPECT_EQ(colors[u] == kNoColor, !g.is_live(u));
        if (colors[u] != kNoColor) count = std::max<uint64_t>(count, colors[u] + 1ull);
      }
      test::for_each_edge(g, [&](uint32_t u, uint32_t v, double) {
        // A self loop joins a node to itself and could never pass the inequality, so it puts no
        // constraint on node colours.
        if (u != v) {
          EXPECT_NE(colors[u], colors[v]);
        }
      });
      best = std::min(best, count);
    }
    EXPECT_EQ(chromatic_number(g), best);
    EXPECT_EQ(node_coloring(g), greedy_coloring(g, ColoringStrategy::Natural));
    EXPECT_EQ(as_map(edge_coloring(g)), reference_edge_coloring(g));
  }
}

TEST(Coloring, EdgeColoringOfAStarUsesOneColourPerLeaf) {
  const uint32_t leaves = 5000;
  std::vector<EdgeSpec> edges;
  for (uint32_t i = 1; i <= leaves; ++i) edges.push_back({0, i});
  for (uint32_t i = 1; i <= leaves; ++i) edges.push_back({i, 0});
  CompactGraph g = make_graph(leaves + 1, edges);
  auto pairs = edge_coloring(g);
  ASSERT_EQ(pairs.size(), 2u * leaves);
  std::set<uint32_t> seen;
  for (const auto& p : pairs) EXPECT_TRUE(seen.insert(p.color).second);
  // All 10000 pairs meet at node 0, so no two may share a colour. With that many distinct values,
  // a maximum of 9999 means that 0 to 9999 are used without a gap.
  EXPECT_EQ(*seen.rbegin(), 2u * leaves - 1);
}

}  // namespace
}  // namespace kyv
