#include "kyv/algo/flow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {
namespace {

// One arc of the residual network: from the node whose arc range holds it to
// `head`, with the summed capacity of the edges in its direction. The flows of
// an arc and its reverse arc are antisymmetric, so one of the two, the owner,
// keeps the pair's flow and the other's is its negation (rounding to nearest
// is symmetric, so adding to one and taking away from the other, as every
// augmentation does, keeps them exact negations of each other).
struct Arc {
  uint32_t head;
  bool owner;
  double capacity;
  union {
    double flow;     // the owner's: the pair's flow
    size_t partner;  // the other's: the position of the owner
  };
};

// The residual network: one arc per ordered pair of distinct nodes that an
// edge joins in either direction; a node's arcs sorted by head.
struct Residual {
  std::vector<size_t> first;  // per node, its arcs are first[u] .. first[u + 1] - 1
  std::vector<Arc> arcs;

  double flow(const Arc& arc) const { return arc.owner ? arc.flow : -arcs[arc.partner].flow; }
  void set_flow(Arc& arc, double flow) {
    if (arc.owner) {
      arc.flow = flow;
    } else {
      arcs[arc.partner].flow = -flow;
    }
  }
  bool usable(const Arc& arc) const { return flow(arc) < arc.capacity; }
};

Residual build_residual(const CompactGraph& graph) {
  const uint32_t bound = graph.node_bound();
  const CompactGraph::InLists in = graph.in_lists();
  // Every node's neighbours, gathered by neighbour ascending: walking v in
  // ascending order and adding v to the list of each node its entries name
  // leaves each list sorted, with repeats side by side.
  std::vector<size_t> begin(size_t{bound} + 1, 0);
  for (uint32_t u = 0; u < bound; ++u) begin[u + 1] = begin[u] + graph.out_degree(u) + graph.in_degree(u);
  std::vector<uint32_t> neighbours(begin[bound]);
  std::vector<size_t> end(begin.begin(), begin.end() - 1);
  for (uint32_t v : graph.live_nodes()) {
    for (uint32_t x : graph.out(v))
      if (x != v) neighbours[end[x]++] = v;
    for (uint32_t x : in.in(v))
      if (x != v) neighbours[end[x]++] = v;
  }
  // One pass over the nodes in ascending order makes each node's arcs from
  // its list (repeats merged), adds up their capacities (each pair's edges in
  // out-list order), and pairs each arc (u, v) with u < v, made earlier, with
  // its reverse: u's arcs to higher indexes are met in list order, as v ascends.
  // The owner of a pair is the arc of the larger capacity (paths mostly run
  // along it), else the one from the lower index.
  Residual r;
  r.first.resize(size_t{bound} + 1);
  r.arcs.reserve(neighbours.size());
  std::vector<size_t> arc_to(bound);  // arc_to[x]: v's arc to x, while v is made
  std::vector<size_t> higher(bound);  // per node u, its next arc to a higher index not yet paired
  for (uint32_t v = 0; v < bound; ++v) {
    const size_t first = r.arcs.size();
    r.first[v] = first;
    higher[v] = first;
    for (size_t k = begin[v]; k < end[v]; ++k) {
      const uint32_t x = neighbours[k];
      if (r.arcs.size() > first && r.arcs.back().head == x) continue;
      if (x < v) ++higher[v];
      arc_to[x] = r.arcs.size();
      r.arcs.push_back(Arc{x, false, 0.0, {0.0}});
    }
    auto targets = graph.out(v);
    auto weights = graph.out_weights(v);
    for (size_t k = 0; k < targets.size(); ++k)
      if (targets[k] != v) r.arcs[arc_to[targets[k]]].capacity += weights[k];
    for (size_t b = first; b < r.arcs.size() && r.arcs[b].head < v; ++b) {
      const size_t a = higher[r.arcs[b].head]++;
      Arc& arc = r.arcs[a];
      Arc& back = r.arcs[b];
      arc.owner = !(back.capacity > arc.capacity);
      back.owner = !arc.owner;
      if (arc.owner) {
        back.partner = a;
      } else {
        arc.partner = b;
      }
    }
  }
  r.first[bound] = r.arcs.size();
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
      const Arc& arc = r.arcs[a];
      if (reached[arc.head] || !r.usable(arc)) continue;
      reached[arc.head] = 1;
      queue.push_back(arc.head);
    }
  }
}

// Shortest augmenting paths, taken a phase at a time: a breadth-first search
// gives every node its distance from the source over usable arcs, then paths
// that step from each distance to the next are augmented until none is left.
// Every path so taken is a shortest augmenting path of the residual graph at
// the time it is taken. The walk keeps its own stack.
//
// The arcs of the current path hold their flows side by side in the path
// while they are on it, so an augmentation works on contiguous arrays; a flow
// is written back when its arc leaves the path.
// No other arc the walk reads is one of them or their reverses: path arcs
// step from one distance to the next, and the walk only reads arcs that leave
// the path's last node forwards.
class ShortestPathFlow {
 public:
  ShortestPathFlow(Residual& r, uint32_t source, uint32_t sink)
      : r_(r), source_(source), sink_(sink), level_(r.first.size() - 1), next_arc_(r.first.size() - 1) {}

  // Augments until no path is left; answers the total.
  double run() {
    double total = 0.0;
    while (levels()) {
      poll_interrupt();
      for (size_t u = 0; u < next_arc_.size(); ++u) next_arc_[u] = NextArc{r_.first[u], head_at(r_.first[u], u)};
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
        const Arc& arc = r_.arcs[a];
        if (level_[arc.head] != kUnreached || !r_.usable(arc)) continue;
        level_[arc.head] = level_[u] + 1;
        queue_.push_back(arc.head);
      }
    }
    return level_[sink_] != kUnreached;
  }

  void push(size_t a) {
    const Arc& arc = r_.arcs[a];
    path_.push_back(a);
    capacity_.push_back(arc.capacity);
    flow_.push_back(r_.flow(arc));
  }

  // Shortens the path to its first `length` arcs, writing back the flows of
  // those that leave it.
  void cut_to(size_t length) {
    for (size_t k = length; k < path_.size(); ++k) r_.set_flow(r_.arcs[path_[k]], flow_[k]);
    path_.resize(length);
    capacity_.resize(length);
    flow_.resize(length);
  }

  // The smallest capacity less flow along the path; a room that is not a
  // number loses. Four running minimums side by side: the smallest value is
  // the same whichever way it is found (only a zero's sign could differ, and
  // a zero room ends the search before it is used).
  double smallest_room() const {
    const size_t length = path_.size();
    double low[4];
    std::fill(low, low + 4, std::numeric_limits<double>::infinity());
    size_t k = 0;
    for (; k + 4 <= length; k += 4)
      for (size_t j = 0; j < 4; ++j) {
        const double room = capacity_[k + j] - flow_[k + j];
        low[j] = room < low[j] ? room : low[j];
      }
    for (; k < length; ++k) {
      const double room = capacity_[k] - flow_[k];
      low[0] = room < low[0] ? room : low[0];
    }
    for (size_t j = 1; j < 4; ++j) low[0] = low[j] < low[0] ? low[j] : low[0];
    return low[0];
  }

  // The head of arc `a` when it is one of u's arcs, else u (any node will do:
  // the arc is not read).
  uint32_t head_at(size_t a, size_t u) const { return a < r_.first[u + 1] ? r_.arcs[a].head : static_cast<uint32_t>(u); }

  uint32_t path_end() const { return path_.empty() ? source_ : r_.arcs[path_.back()].head; }

  // One phase; answers true when the search must end (an infinite path).
  bool augment_phase(double& total) {
    cut_to(0);
    uint32_t u = source_;
    for (;;) {
      poll_interrupt();
      if (u == sink_) {
        const size_t length = path_.size();
        const double bottleneck = smallest_room();
        if (!(bottleneck > 0.0)) {
          cut_to(0);
          return true;
        }
        for (size_t k = 0; k < length; ++k) flow_[k] += bottleneck;
        total += bottleneck;
        if (std::isinf(bottleneck)) {  // nothing can add to an infinite flow
          cut_to(0);
          return true;
        }
        // Back up to the tail of the first arc the path used up.
        size_t keep = 0;
        while (keep < length && flow_[keep] < capacity_[keep]) ++keep;
        cut_to(keep);
        u = path_end();
        continue;
      }
      NextArc& next = next_arc_[u];
      const size_t end = r_.first[u + 1];
      const uint32_t next_level = level_[u] + 1;
      while (next.arc < end && !(level_[next.head] == next_level && r_.usable(r_.arcs[next.arc]))) {
        ++next.arc;
        next.head = head_at(next.arc, u);
      }
      if (next.arc < end) {
        push(next.arc);
        u = next.head;
        continue;
      }
      // A dead end: nothing from u reaches the sink in this phase.
      level_[u] = kUnreached;
      if (path_.empty()) return false;
      cut_to(path_.size() - 1);
      u = path_end();
    }
  }

  Residual& r_;
  uint32_t source_, sink_;
  // Per node, the arc the walk goes on with and that arc's head (read with
  // the arc's distance before the arc itself is needed).
  struct NextArc {
    size_t arc;
    uint32_t head;
  };
  std::vector<uint32_t> level_;
  std::vector<NextArc> next_arc_;
  std::vector<uint32_t> queue_;
  // The current path: its arcs, their capacities and their flows.
  std::vector<size_t> path_;
  std::vector<double> capacity_, flow_;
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
      if (double flow = r.flow(r.arcs[a]); flow > 0.0) result.edge_flows.push_back({static_cast<uint32_t>(u), r.arcs[a].head, flow});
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
