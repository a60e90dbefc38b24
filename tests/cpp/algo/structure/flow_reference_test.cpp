// Maximum flow and minimum cut against a plain reference of the same search:
// when several maximum flows exist, which one is returned depends on the order
// in which augmenting paths are found, so the flows per pair, the value's
// rounding and the cut must match the reference bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "algo/structure/graph_fixtures.h"
#include "kyv/algo/flow.h"
#include "test_scale.h"

namespace kyv {
namespace {

using test::EdgeSpec;
using test::make_graph;

// The residual network with one flow per arc, both arcs of a pair updated at
// every augmentation; a node's arcs sorted by head.
class ReferenceFlow {
 public:
  // Edges of the same ordered pair are summed in edge order, which fixes the rounding, and self
  // loops are dropped. The opposite pair is added with capacity 0 unless it already has one, so
  // each arc has a partner. For 0 -> 1 with 2 and 1, and 1 -> 0 with 4, the arcs are 0 -> 1 with 3
  // and 1 -> 0 with 4.
  explicit ReferenceFlow(const CompactGraph& g) : first_(g.node_bound() + 1, 0) {
    std::map<std::pair<uint32_t, uint32_t>, double> capacity;
    test::for_each_edge(g, [&](uint32_t u, uint32_t v, double w) {
      if (u == v) return;
      capacity[{u, v}] += w;
      capacity.try_emplace({v, u}, 0.0);
    });
    for (const auto& [pair, c] : capacity) {
      // Arcs are counted one slot to the right so that the running sum below turns counts into
      // start offsets. The map iterates by tail and then head, which already groups the arcs the
      // way those offsets assume.
      ++first_[pair.first + 1];
      head_.push_back(pair.second);
      capacity_.push_back(c);
    }
    for (size_t u = 0; u + 1 < first_.size(); ++u) first_[u + 1] += first_[u];
    flow_.assign(head_.size(), 0.0);
    for (uint32_t u = 0; u + 1 < first_.size(); ++u)
      for (size_t a = first_[u]; a < first_[u + 1]; ++a) {
        // Arcs are visited in index order and each finds exactly one partner, so the appended
        // entries line up with the arc indices.
        const uint32_t v = head_[a];
        for (size_t b = first_[v]; b < first_[v + 1]; ++b)
          if (head_[b] == u) reverse_.push_back(b);
      }
  }

  // Flows are set to zero only in the constructor, so an object serves one call. With equal
  // endpoints the search is skipped and no arc carries flow.
  MaxFlowResult max_flow(uint32_t source, uint32_t sink) {
    MaxFlowResult result;
    if (source != sink) result.flow_value = run(source, sink);
    // A partner arc holds the negated flow, so the test for positive values reports the net
    // direction of a pair, ordered by tail and then head.
    for (uint32_t u = 0; u + 1 < first_.size(); ++u)
      for (size_t a = first_[u]; a < first_[u + 1]; ++a)
        if (flow_[a] > 0.0) result.edge_flows.push_back({u, head_[a], flow_[a]});
    return result;
  }

  // After max_flow: what the residual graph reaches from the source.
  std::vector<uint8_t> reached(uint32_t source) const {
    std::vector<uint8_t> seen(first_.size() - 1, 0);
    std::vector<uint32_t> queue{source};
    seen[source] = 1;
    for (size_t at = 0; at < queue.size(); ++at)
      for (size_t a = first_[queue[at]]; a < first_[queue[at] + 1]; ++a)
        if (!seen[head_[a]] && usable(a)) {
          // Marking a node when it is queued, not when it is taken out, keeps it from entering the
          // queue twice.
          seen[head_[a]] = 1;
          queue.push_back(head_[a]);
        }
    return seen;
  }

 private:
  static constexpr uint32_t kUnreached = UINT32_MAX;

  // An arc of capacity 0 becomes usable once its partner carries flow: at flow -2 it has 2 left to
  // give back. A NaN capacity compares false and is never used.
  bool usable(size_t a) const { return flow_[a] < capacity_[a]; }

  // Works in rounds. A breadth-first pass assigns levels from the source, then a depth-first walk
  // pushes flow along arcs that go up by one level until the source has none left. The search ends
  // when the sink gets no level.
  double run(uint32_t source, uint32_t sink) {
    const size_t n = first_.size() - 1;
    double total = 0.0;
    for (;;) {
      std::vector<uint32_t> level(n, kUnreached);
      std::vector<uint32_t> queue{source};
      level[source] = 0;
      for (size_t at = 0; at < queue.size(); ++at) {
        uint32_t u = queue[at];
        // Nodes leave the queue in level order, so from here on none can lie on a shortest path to
        // the sink.
        if (level[sink] != kUnreached && level[u] >= level[sink]) break;
        for (size_t a = first_[u]; a < first_[u + 1]; ++a)
          if (level[head_[a]] == kUnreached && usable(a)) {
            level[head_[a]] = level[u] + 1;
            queue.push_back(head_[a]);
          }
      }
      if (level[sink] == kUnreached) return total;
      // One cursor per node, kept for the whole round. An arc passed over is not tried again until
      // the next levels are built, as levels are only ever withdrawn during a round.
      std::vector<size_t> next(first_.begin(), first_.end() - 1);
      std::vector<size_t> path;
      uint32_t u = source;
      for (;;) {
        if (u == sink) {
          double bottleneck = std::numeric_limits<double>::infinity();
          for (size_t a : path)
            if (capacity_[a] - flow_[a] < bottleneck) bottleneck = capacity_[a] - flow_[a];
          // Written as a negation so that NaN would end the search as well as zero.
          if (!(bottleneck > 0.0)) return total;
          for (size_t a : path) {
            flow_[a] += bottleneck;
            flow_[reverse_[a]] -= bottleneck;
          }
          total += bottleneck;
          // Going on after an infinite push would subtract infinity from infinity and bring NaN
          // into the residuals.
          if (std::isinf(bottleneck)) return total;
          // The walk resumes at the tail of the first full arc. With residuals 5, 2, 4 on 0, 1, 2,
          // 3 the push is 2, the second arc fills, one arc is kept and u becomes 1. If rounding
          // leaves the whole path usable, u is the sink again and the remainder is pushed next.
          size_t keep = 0;
          while (keep < path.size() && usable(path[keep])) ++keep;
          path.resize(keep);
          u = path.empty() ? source : head_[path.back()];
          continue;
        }
        size_t& a = next[u];
        while (a < first_[u + 1] && !(level[head_[a]] == level[u] + 1 && usable(a))) ++a;
        if (a < first_[u + 1]) {
          // The cursor stays on the chosen arc, so after a push the same arc is tried again while
          // it has capacity left.
          path.push_back(a);
          u = head_[a];
          continue;
        }
        // Removes a dead end from the round: other arcs into it no longer match the level test,
        // and the previous node's cursor moves past it. An empty path here means that the source
        // itself is exhausted.
        level[u] = kUnreached;
        if (path.empty()) break;
        path.pop_back();
        u = path.empty() ? source : head_[path.back()];
      }
    }
  }

  std::vector<size_t> first_;
  std::vector<uint32_t> head_;
  std::vector<size_t> reverse_;
  std::vector<double> capacity_, flow_;
};

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN equal an identical NaN, neither of
// which == does.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

void expect_same_as_reference(const CompactGraph& g, uint32_t source, uint32_t sink) {
  ReferenceFlow reference(g);
  MaxFlowResult expected = reference.max_flow(source, sink);
  MaxFlowResult got = max_flow(g, source, sink);
  EXPECT_EQ(bits(got.flow_value), bits(expected.flow_value)) << got.flow_value << " vs " << expected.flow_value;
  ASSERT_EQ(got.edge_flows.size(), expected.edge_flows.size());
  for (size_t k = 0; k < got.edge_flows.size(); ++k) {
    EXPECT_EQ(got.edge_flows[k].from, expected.edge_flows[k].from);
    EXPECT_EQ(got.edge_flows[k].to, expected.edge_flows[k].to);
    EXPECT_EQ(bits(got.edge_flows[k].flow), bits(expected.edge_flows[k].flow));
  }
  // An infinite push stops the search early, so the residual graph may still lead to the sink and
  // its reachable set is no cut.
  if (source == sink || std::isinf(expected.flow_value)) return;
  std::vector<uint8_t> reached = reference.reached(source);
  MinCutResult cut = min_cut_capacity(g, source, sink);
  for (uint32_t u : cut.source_side) EXPECT_TRUE(reached[u]) << u;
  for (uint32_t u : cut.sink_side) EXPECT_FALSE(reached[u]) << u;
  double capacity = 0.0;
  size_t k = 0;
  test::for_each_edge(g, [&](uint32_t u, uint32_t v, double w) {
    // Leaves the lambda for this edge only. Cut edges are expected one per graph edge, parallel
    // ones separately, in the order in which their weights are summed.
    if (!reached[u] || reached[v]) return;
    capacity += w;
    ASSERT_LT(k, cut.cut_edges.size());
    EXPECT_EQ(cut.cut_edges[k].from, u);
    EXPECT_EQ(cut.cut_edges[k].to, v);
    ++k;
  });
  EXPECT_EQ(k, cut.cut_edges.size());
  EXPECT_EQ(bits(cut.capacity), bits(capacity));
}

TEST(MaxFlowReference, RandomMultigraphsGiveTheSameFlows) {
  const uint64_t seeds = 300 * static_cast<uint64_t>(test::test_scale());
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    test::RandomGraphOptions o;
    o.nodes = 2 + static_cast<uint32_t>(seed % 60);
    o.edges = static_cast<uint32_t>(o.nodes * (1 + seed % 8));
    o.removed = static_cast<uint32_t>(seed % 3);
    o.parallel_share = 0.2;
    o.unweighted_share = seed % 4 == 0 ? 1.0 : 0.1;
    o.low = seed % 5 == 0 ? -1.0 : 0.1;  // some weights at or below zero
    o.high = 3.0;
    o.integer_weights = seed % 3 == 0;  // many paths of equal capacity
    CompactGraph g = test::random_graph(seed, o);
    std::vector<uint32_t> live = g.live_nodes();
    // Without live nodes the modulo below would divide by zero.
    if (live.empty()) continue;
    std::mt19937_64 rng(seed);
    for (int pick = 0; pick < 3; ++pick)
      expect_same_as_reference(g, live[rng() % live.size()], live[rng() % live.size()]);
  }
}

TEST(MaxFlowReference, LayeredNetworksWithOddWeightsGiveTheSameFlows) {
  // Long shortest paths with many ties, weights with rounding in their sums,
  // and now and then a weight that is infinite or not a number.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const uint64_t seeds = 40 * static_cast<uint64_t>(test::test_scale());
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const uint32_t layers = 2 + rng() % 12, width = 1 + rng() % 10;
    // Layer i holds the nodes from i * width up, and the last two indices are the endpoints. With
    // 3 layers of width 4, layer 1 is 4 to 7, the source is 12 and the sink 13.
    const uint32_t n = layers * width + 2, source = n - 2, sink = n - 1;
    std::uniform_real_distribution<double> weight(0.01, 10.0);
    auto draw = [&]() -> std::optional<double> {
      // About one draw in ten has no weight. Infinity and NaN come up on separate seeds, so a
      // network never contains both.
      uint64_t kind = rng() % 200;
      if (kind == 0 && seed % 4 == 0) return inf;
      if (kind == 1 && seed % 4 == 1) return nan;
      if (kind < 20) return std::nullopt;
      return weight(rng);
    };
    std::vector<EdgeSpec> edges;
    for (uint32_t k = 0; k < width; ++k) {
      edges.push_back({source, k, draw()});
      edges.push_back({(layers - 1) * width + k, sink, draw()});
    }
    const uint32_t inner = layers * width * (1 + rng() % 4);
    for (uint32_t k = 0; k < inner; ++k) {
      uint32_t layer = rng() % layers;
      uint32_t u = layer * width + rng() % width;
      // Mostly forwards to the next layer; some edges back or within a layer.
      uint32_t to_layer = rng() % 8 == 0 ? rng() % layers : std::min(layer + 1, layers - 1);
      edges.push_back({u, to_layer * width + static_cast<uint32_t>(rng() % width), draw()});
    }
    CompactGraph g = make_graph(n, edges);
    expect_same_as_reference(g, source, sink);
    // No edge leaves the sink node, so the swapped call checks the unreachable case: zero flow and
    // an empty cut.
    expect_same_as_reference(g, sink, source);
  }
}

}  // namespace
}  // namespace kyv
