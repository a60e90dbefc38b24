// Maximum flow by shortest augmenting paths and the minimum cut read from the
// final residual graph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/flow.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;
using Flows = std::map<std::pair<uint32_t, uint32_t>, double>;

// Tests maximum flow and minimum cut on small networks with known results and on random ones.
// Reported flows are keyed by node pair here, so the hand fixtures do not depend on their order.
// The random test computes the smallest cut by trying every split of the live nodes, and expects
// both the flow value and the reported cut to equal it. It then checks the flows themselves for
// capacity and conservation.
Flows flows(const MaxFlowResult& r) {
  Flows m;
  for (const auto& f : r.edge_flows) m[{f.from, f.to}] = f.flow;
  return m;
}

// The smallest capacity over all splits of the live nodes with the source on
// one side and the sink on the other.
double brute_force_min_cut(const CompactGraph& g, uint32_t source, uint32_t sink) {
  std::vector<uint32_t> live = g.live_nodes();
  double best = std::numeric_limits<double>::infinity();
  // Bit i of the mask puts the i-th live node on the source side. The work doubles with each node;
  // the random test stays at nine nodes or fewer, so at most 512 splits.
  for (uint64_t mask = 0; mask < (uint64_t{1} << live.size()); ++mask) {
    std::vector<bool> side(g.node_bound(), false);
    for (size_t i = 0; i < live.size(); ++i) side[live[i]] = (mask >> i) & 1;
    if (!side[source] || side[sink]) continue;
    double c = 0.0;
    test::for_each_edge(g, [&](uint32_t u, uint32_t v, double w) {
      // Only edges leaving the source side count. Edges coming back cost nothing, and parallel
      // edges add up one by one.
      if (side[u] && !side[v]) c += w;
    });
    best = std::min(best, c);
  }
  return best;
}

TEST(MaxFlow, HandFixtures) {
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<EdgeSpec> edges;
    uint32_t source, sink;
    double value;
    Flows flows;
    double cut;
  };
  // An edge without a weight has capacity 1. The last case leaves its flows empty with a value of
  // 2.0, which means that the pairs are not compared.
  std::vector<Case> cases = {
      {"one edge", 2, {{0, 1}}, 0, 1, 1.0, {{{0, 1}, 1.0}}, 1.0},
      {"parallel edges", 2, {{0, 1, 1.0}, {0, 1, 2.0}}, 0, 1, 3.0, {{{0, 1}, 3.0}}, 3.0},
      {"opposite edge", 2, {{0, 1, 3.0}, {1, 0, 1.0}}, 0, 1, 3.0, {{{0, 1}, 3.0}}, 3.0},
      {"two routes", 3, {{0, 1, 2.0}, {1, 2, 1.0}, {0, 2, 1.0}}, 0, 2, 2.0,
       {{{0, 2}, 1.0}, {{0, 1}, 1.0}, {{1, 2}, 1.0}}, 2.0},
      {"unreachable sink", 3, {{0, 1, 4.0}, {2, 1}}, 0, 2, 0.0, {}, 0.0},
      {"non-positive weights carry nothing", 3, {{0, 1, 0.0}, {1, 2, -1.0}, {0, 2, 2.0}}, 0, 2, 2.0,
       {{{0, 2}, 2.0}}, 2.0},
      {"self loops unused", 2, {{0, 0, 5.0}, {0, 1}, {1, 1}}, 0, 1, 1.0, {{{0, 1}, 1.0}}, 1.0},
      {"flow cancelled by a later path", 4,
       {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}, 0, 3, 2.0, {}, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactGraph g = make_graph(c.n, c.edges);
    MaxFlowResult r = max_flow(g, c.source, c.sink);
    EXPECT_DOUBLE_EQ(r.flow_value, c.value);
    // Empty expected flows are meaningful only when the value is 0, where the result must list no
    // pair.
    if (!c.flows.empty() || c.value == 0.0) {
      EXPECT_EQ(flows(r), c.flows);
    }
    EXPECT_DOUBLE_EQ(min_cut_capacity(g, c.source, c.sink).capacity, c.cut);
  }
}

TEST(MaxFlow, SourceEqualToSinkGivesNothing) {
  CompactGraph g = make_graph(2, {{0, 1}, {1, 0}, {0, 0}});
  MaxFlowResult r = max_flow(g, 0, 0);
  EXPECT_EQ(r.flow_value, 0.0);
  EXPECT_TRUE(r.edge_flows.empty());
  MinCutResult cut = min_cut_capacity(g, 0, 0);
  EXPECT_EQ(cut.capacity, 0.0);
  EXPECT_TRUE(cut.cut_edges.empty());
}

// The route 0, 1, 3 is infinite throughout, so any split of 0 from 3 cuts an infinite edge and the
// cut must be infinite too.
TEST(MaxFlow, AnInfinitePathEndsTheSearch) {
  const double inf = std::numeric_limits<double>::infinity();
  CompactGraph g = make_graph(4, {{0, 1, inf}, {1, 3, inf}, {0, 2, 1.0}, {2, 1, inf}, {1, 2, inf}, {2, 3}});
  MaxFlowResult r = max_flow(g, 0, 3);
  EXPECT_EQ(r.flow_value, inf);
  EXPECT_EQ(min_cut_capacity(g, 0, 3).capacity, inf);
}

TEST(MinCut, TheCutSearchRunsAgainstAFlow) {
  // Flow 1.0 runs 0, 1, 2, 3. The residual graph reaches 1 from 2 against the
  // flow on 1 -> 2, so 0 -> 1 is no cut edge and the cut is 2 -> 3 alone.
  CompactGraph g = make_graph(6, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {0, 4, 5.0}, {4, 5, 5.0}, {5, 2, 5.0}});
  EXPECT_EQ(max_flow(g, 0, 3).flow_value, 1.0);
  MinCutResult cut = min_cut_capacity(g, 0, 3);
  EXPECT_EQ(cut.capacity, 1.0);
  // Edge 0 -> 1 is full, yet 1 is still reached: 0, 4, 5, 2 has capacity to spare, and from 2 the
  // flow on 1 -> 2 can be undone.
  EXPECT_EQ(cut.source_side, (std::vector<uint32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(cut.sink_side, (std::vector<uint32_t>{3}));
  ASSERT_EQ(cut.cut_edges.size(), 1u);
  EXPECT_EQ(cut.cut_edges[0].from, 2u);
  EXPECT_EQ(cut.cut_edges[0].to, 3u);
}

TEST(MaxFlow, RandomNetworksMeetTheirMinimumCut) {
  for (uint64_t seed = 1; seed <= 250; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 3 + seed % 7;
    o.edges = static_cast<uint32_t>(2 + seed % 30);
    o.removed = static_cast<uint32_t>(seed % 2);
    o.integer_weights = true;  // exact sums
    o.low = 1.0;
    o.high = 6.0;
    CompactGraph g = test::random_graph(seed, o);
    std::vector<uint32_t> live = g.live_nodes();
    if (live.size() < 2) continue;
    uint32_t source = live[seed % live.size()], sink = live[(seed / 3 + 1) % live.size()];
    // When both picks coincide, the sink moves to the next live node, wrapping at the end; with at
    // least two live nodes it must differ. For seed 1 and three live nodes both picks are index 1,
    // and the sink becomes index 2.
    if (source == sink) sink = live[(seed % live.size() + 1) % live.size()];
    MaxFlowResult r = max_flow(g, source, sink);
    double expected = brute_force_min_cut(g, source, sink);
    EXPECT_EQ(r.flow_value, expected);
    MinCutResult cut = min_cut_capacity(g, source, sink);
    EXPECT_EQ(cut.capacity, expected);
    // The two sides together account for the live nodes, so removed indices must not be listed.
    EXPECT_EQ(cut.source_side.size() + cut.sink_side.size(), live.size());
    // Flows respect capacities and are conserved away from the source and sink.
    std::map<std::pair<uint32_t, uint32_t>, double> capacity;
    test::for_each_edge(g, [&](uint32_t u, uint32_t v, double w) {
      capacity[{u, v}] += w;
    });
    std::vector<double> net(g.node_bound(), 0.0);
    for (const auto& f : r.edge_flows) {
      EXPECT_GT(f.flow, 0.0);
      // Looking up a pair that has no edge inserts capacity 0, so a positive flow reported there
      // fails this check.
      EXPECT_LE(f.flow, (capacity[{f.from, f.to}]));
      net[f.from] -= f.flow;
      net[f.to] += f.flow;
    }
    for (uint32_t u : live)
      if (u != source && u != sink) {
        EXPECT_EQ(net[u], 0.0);
      }
    // Inflow minus outflow is zero at inner nodes, so what is left at the sink has to be the whole
    // flow value.
    EXPECT_EQ(net[sink], r.flow_value);
  }
}

}  // namespace
}  // namespace kyv
