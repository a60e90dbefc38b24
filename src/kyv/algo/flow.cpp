#include "kyv/algo/flow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {
namespace {

// The residual network: one arc per ordered pair of distinct nodes that an edge
// joins in either direction, with the summed capacity of the edges in its
// direction and an antisymmetric flow (flow[a] == -flow[reverse[a]]).
struct Residual {
  std::vector<size_t> first;  // per node, its arcs are first[u] .. first[u + 1] - 1
  std::vector<uint32_t> head;
  std::vector<size_t> reverse;
  std::vector<double> capacity;
  std::vector<double> flow;

  bool usable(size_t a) const { return flow[a] < capacity[a]; }
};

Residual build_residual(const CompactGraph& graph) {
  const uint64_t bound = graph.node_bound();
  Residual r;
  r.first.assign(bound + 1, 0);
  std::vector<uint64_t> owner(bound, 0);  // owner[v] == u + 1: v is already a neighbour of u
  const CompactGraph::InLists in = graph.in_lists();
  for (uint64_t u = 0; u < bound; ++u) {
    r.first[u] = r.head.size();
    if (!graph.is_live(u)) continue;
    auto add = [&](uint32_t v) {
      if (v == u || owner[v] == u + 1) return;
      owner[v] = u + 1;
      r.head.push_back(v);
    };
    for (uint32_t v : graph.out(static_cast<uint32_t>(u))) add(v);
    for (uint32_t v : in.in(static_cast<uint32_t>(u))) add(v);
    std::sort(r.head.begin() + static_cast<ptrdiff_t>(r.first[u]), r.head.end());
  }
  r.first[bound] = r.head.size();
  r.capacity.assign(r.head.size(), 0.0);
  r.flow.assign(r.head.size(), 0.0);
  r.reverse.assign(r.head.size(), 0);
  auto arc = [&](uint32_t u, uint32_t v) {
    auto begin = r.head.begin() + static_cast<ptrdiff_t>(r.first[u]);
    auto end = r.head.begin() + static_cast<ptrdiff_t>(r.first[u + 1]);
    return static_cast<size_t>(std::lower_bound(begin, end, v) - r.head.begin());
  };
  for (uint32_t u : graph.live_nodes()) {
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t k = 0; k < targets.size(); ++k)
      if (targets[k] != u) r.capacity[arc(u, targets[k])] += weights[k];
  }
  // Lists are sorted, so walking u ascending meets the arcs (v, u) of each v in
  // list order.
  std::vector<size_t> cursor(r.first.begin(), r.first.end() - 1);
  for (uint64_t u = 0; u < bound; ++u)
    for (size_t a = r.first[u]; a < r.first[u + 1]; ++a) r.reverse[a] = cursor[r.head[a]]++;
  return r;
}

// Breadth-first search over usable arcs from the source; sets `reached` for
// every node it visits.
void residual_search(const Residual& r, uint32_t source, std::vector<uint8_t>& reached) {
  std::vector<uint32_t> queue{source};
  reached[source] = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t u = queue[head];
    poll_interrupt();
    for (size_t a = r.first[u]; a < r.first[u + 1]; ++a) {
      uint32_t v = r.head[a];
      if (reached[v] || !r.usable(a)) continue;
      reached[v] = 1;
      queue.push_back(v);
    }
  }
}

// Shortest augmenting paths, taken a phase at a time: a breadth-first search
// gives every node its distance from the source over usable arcs, then paths
// that step from each distance to the next are augmented until none is left.
// Every path so taken is a shortest augmenting path of the residual graph at
// the time it is taken. The walk keeps its own stack.
class ShortestPathFlow {
 public:
  ShortestPathFlow(Residual& r, uint32_t source, uint32_t sink)
      : r_(r), source_(source), sink_(sink), level_(r.first.size() - 1), next_arc_(r.first.size() - 1) {}

  // Augments until no path is left; answers the total.
  double run() {
    double total = 0.0;
    while (levels()) {
      poll_interrupt();
      for (size_t u = 0; u < next_arc_.size(); ++u) next_arc_[u] = r_.first[u];
      if (augment_phase(total)) break;
    }
    return total;
  }

 private:
  static constexpr uint32_t kUnreached = UINT32_MAX;

  // Distances from the source; answers whether the sink was reached. Nodes at
  // or beyond the sink's distance are not expanded.
  bool levels() {
    std::fill(level_.begin(), level_.end(), kUnreached);
    queue_.assign(1, source_);
    level_[source_] = 0;
    for (size_t head = 0; head < queue_.size(); ++head) {
      uint32_t u = queue_[head];
      poll_interrupt();
      if (level_[sink_] != kUnreached && level_[u] >= level_[sink_]) break;
      for (size_t a = r_.first[u]; a < r_.first[u + 1]; ++a) {
        uint32_t v = r_.head[a];
        if (level_[v] != kUnreached || !r_.usable(a)) continue;
        level_[v] = level_[u] + 1;
        queue_.push_back(v);
      }
    }
    return level_[sink_] != kUnreached;
  }

  // One phase; answers true when the search must end (an infinite path).
  bool augment_phase(double& total) {
    path_.clear();
    uint32_t u = source_;
    for (;;) {
      poll_interrupt();
      if (u == sink_) {
        double bottleneck = std::numeric_limits<double>::infinity();
        for (size_t a : path_) {
          double room = r_.capacity[a] - r_.flow[a];
          if (room < bottleneck) bottleneck = room;  // a room that is not a number loses
        }
        if (!(bottleneck > 0.0)) return true;
        for (size_t a : path_) {
          r_.flow[a] += bottleneck;
          r_.flow[r_.reverse[a]] -= bottleneck;
        }
        total += bottleneck;
        if (std::isinf(bottleneck)) return true;  // nothing can add to an infinite flow
        // Back up to the tail of the first arc the path used up.
        size_t keep = 0;
        while (keep < path_.size() && r_.usable(path_[keep])) ++keep;
        path_.resize(keep);
        u = keep == 0 ? source_ : r_.head[path_.back()];
        continue;
      }
      size_t& a = next_arc_[u];
      while (a < r_.first[u + 1] && !(level_[r_.head[a]] == level_[u] + 1 && r_.usable(a))) ++a;
      if (a < r_.first[u + 1]) {
        path_.push_back(a);
        u = r_.head[a];
        continue;
      }
      // A dead end: nothing from u reaches the sink in this phase.
      level_[u] = kUnreached;
      if (path_.empty()) return false;
      path_.pop_back();
      u = path_.empty() ? source_ : r_.head[path_.back()];
    }
  }

  Residual& r_;
  uint32_t source_, sink_;
  std::vector<uint32_t> level_;
  std::vector<size_t> next_arc_;
  std::vector<uint32_t> queue_;
  std::vector<size_t> path_;
};

// The flow of a maximum flow left in `r`; the returned value is its total.
double run_max_flow(Residual& r, uint32_t source, uint32_t sink) {
  const size_t bound = r.first.size() - 1;
  if (source == sink || source >= bound || sink >= bound) return 0.0;
  return ShortestPathFlow(r, source, sink).run();
}

}  // namespace

MaxFlowResult max_flow(const CompactGraph& graph, uint32_t source, uint32_t sink) {
  Residual r = build_residual(graph);
  MaxFlowResult result;
  result.flow_value = run_max_flow(r, source, sink);
  for (size_t u = 0; u + 1 < r.first.size(); ++u)
    for (size_t a = r.first[u]; a < r.first[u + 1]; ++a)
      if (r.flow[a] > 0.0) result.edge_flows.push_back({static_cast<uint32_t>(u), r.head[a], r.flow[a]});
  return result;
}

MinCutResult min_cut_capacity(const CompactGraph& graph, uint32_t source, uint32_t sink) {
  Residual r = build_residual(graph);
  MinCutResult cut;
  const size_t bound = r.first.size() - 1;
  if (source >= bound || sink >= bound) return cut;
  run_max_flow(r, source, sink);
  std::vector<uint8_t> reached(bound, 0);
  if (source == sink) {
    reached[source] = 1;  // nothing separates a node from itself
  } else {
    residual_search(r, source, reached);
    if (reached[sink]) {
      // Only an infinite flow, whose search stopped early, leaves a path open;
      // every cut is then infinite, and the source alone is one of them.
      std::fill(reached.begin(), reached.end(), 0);
      reached[source] = 1;
    }
  }
  for (uint32_t u : graph.live_nodes()) (reached[u] ? cut.source_side : cut.sink_side).push_back(u);
  if (source == sink) return cut;
  for (uint32_t u : graph.live_nodes()) {
    if (!reached[u]) continue;
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t k = 0; k < targets.size(); ++k) {
      if (reached[targets[k]]) continue;
      cut.cut_edges.push_back({u, targets[k], weights[k]});
      cut.capacity += weights[k];
    }
  }
  return cut;
}

}  // namespace kyv
