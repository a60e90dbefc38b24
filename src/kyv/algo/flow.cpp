#include "kyv/algo/flow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kyv/store/adjacency_graph.h"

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

Residual build_residual(const AdjacencyGraph& graph) {
  const uint64_t bound = graph.node_bound();
  Residual r;
  r.first.assign(bound + 1, 0);
  std::vector<uint64_t> owner(bound, 0);  // owner[v] == u + 1: v is already a neighbour of u
  for (uint64_t u = 0; u < bound; ++u) {
    r.first[u] = r.head.size();
    if (!graph.is_live(u)) continue;
    auto add = [&](uint32_t v) {
      if (v == u || owner[v] == u + 1) return;
      owner[v] = u + 1;
      r.head.push_back(v);
    };
    for (const auto& e : graph.out_neighbors(u)) add(e.node());
    for (const auto& e : graph.in_neighbors(u)) add(e.node());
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
  graph.for_each_edge([&](uint32_t u, uint32_t v, const AdjacencyEdge& e) {
    if (u != v) r.capacity[arc(u, v)] += e.weight().value_or(1.0);
  });
  // Lists are sorted, so walking u ascending meets the arcs (v, u) of each v in
  // list order.
  std::vector<size_t> cursor(r.first.begin(), r.first.end() - 1);
  for (uint64_t u = 0; u < bound; ++u)
    for (size_t a = r.first[u]; a < r.first[u + 1]; ++a) r.reverse[a] = cursor[r.head[a]]++;
  return r;
}

// Breadth-first search over usable arcs; parent_arc[v] is the arc that reached v.
// Returns whether `sink` was reached (the search stops there). Without a sink
// it visits everything reachable; `reached` holds the stamp of the visited nodes.
bool residual_search(const Residual& r, uint32_t source, int64_t sink, std::vector<uint32_t>& reached, uint32_t stamp,
                     std::vector<size_t>& parent_arc, std::vector<uint32_t>& queue) {
  queue.clear();
  queue.push_back(source);
  reached[source] = stamp;
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t u = queue[head];
    for (size_t a = r.first[u]; a < r.first[u + 1]; ++a) {
      uint32_t v = r.head[a];
      if (reached[v] == stamp || !r.usable(a)) continue;
      reached[v] = stamp;
      parent_arc[v] = a;
      if (v == sink) return true;
      queue.push_back(v);
    }
  }
  return false;
}

// The flow of a maximum flow left in `r`; the returned value is its total.
double run_max_flow(Residual& r, uint32_t source, uint32_t sink) {
  const size_t bound = r.first.size() - 1;
  double total = 0.0;
  if (source == sink || source >= bound || sink >= bound) return total;
  std::vector<uint32_t> reached(bound, 0);
  std::vector<size_t> parent_arc(bound, 0);
  std::vector<uint32_t> queue;
  std::vector<size_t> path;
  for (uint32_t stamp = 1;; ++stamp) {
    if (stamp == 0) {  // wrapped: clear the stamps
      std::fill(reached.begin(), reached.end(), 0);
      stamp = 1;
    }
    if (!residual_search(r, source, sink, reached, stamp, parent_arc, queue)) break;
    path.clear();
    for (uint32_t v = sink; v != source;) {
      size_t a = parent_arc[v];
      path.push_back(a);
      v = r.head[r.reverse[a]];
    }
    double bottleneck = std::numeric_limits<double>::infinity();
    for (size_t a : path) {
      double room = r.capacity[a] - r.flow[a];
      if (room < bottleneck) bottleneck = room;  // a room that is not a number loses
    }
    if (!(bottleneck > 0.0)) break;
    for (size_t a : path) {
      r.flow[a] += bottleneck;
      r.flow[r.reverse[a]] -= bottleneck;
    }
    total += bottleneck;
    if (std::isinf(bottleneck)) break;  // nothing can add to an infinite flow
  }
  return total;
}

}  // namespace

MaxFlowResult max_flow(const AdjacencyGraph& graph, uint32_t source, uint32_t sink) {
  Residual r = build_residual(graph);
  MaxFlowResult result;
  result.flow_value = run_max_flow(r, source, sink);
  for (size_t u = 0; u + 1 < r.first.size(); ++u)
    for (size_t a = r.first[u]; a < r.first[u + 1]; ++a)
      if (r.flow[a] > 0.0) result.edge_flows.push_back({static_cast<uint32_t>(u), r.head[a], r.flow[a]});
  return result;
}

MinCutResult min_cut_capacity(const AdjacencyGraph& graph, uint32_t source, uint32_t sink) {
  Residual r = build_residual(graph);
  MinCutResult cut;
  const size_t bound = r.first.size() - 1;
  if (source >= bound) return cut;
  run_max_flow(r, source, sink);
  std::vector<uint32_t> reached(bound, 0);
  std::vector<size_t> parent_arc(bound, 0);
  std::vector<uint32_t> queue;
  if (source == sink) {
    reached[source] = 1;  // nothing separates a node from itself
  } else {
    residual_search(r, source, -1, reached, 1, parent_arc, queue);
    if (reached[sink]) {
      // Only an infinite flow, whose search stopped early, leaves a path open;
      // every cut is then infinite, and the source alone is one of them.
      std::fill(reached.begin(), reached.end(), 0);
      reached[source] = 1;
    }
  }
  for (uint64_t u = 0; u < bound; ++u) {
    if (!graph.is_live(u)) continue;
    (reached[u] ? cut.source_side : cut.sink_side).push_back(static_cast<uint32_t>(u));
  }
  if (source == sink) return cut;
  graph.for_each_edge([&](uint32_t u, uint32_t v, const AdjacencyEdge& e) {
    if (!reached[u] || reached[v]) return;
    double c = e.weight().value_or(1.0);
    cut.cut_edges.push_back({u, v, c});
    cut.capacity += c;
  });
  return cut;
}

}  // namespace kyv
