/*
 * Finds fewest-edge paths in two ways. One template runs a single-source search for both graph
 * types, which differ only in how they list out-neighbours, and its result can then be turned into
 * a path by walking the predecessors back. The other way searches from source and target at once
 * and returns the nodes directly. Both poll for interruption as they expand nodes.
 */
#include "kyv/algo/bfs.h"

#include <algorithm>
#include <vector>

#include "kyv/value/work_interrupt.h"
#include "kyv/algo/compact_graph.h"
#include "kyv/store/adjacency_graph.h"
#include "kyv/store/path_search.h"

namespace kyv {

namespace {

// The search over `bound` indexes; each_target(u, f) calls f(v) for every entry
// of u's out-list in list order.
template <typename EachTarget>
SingleSourceResult search(uint64_t bound, uint64_t source, std::optional<uint64_t> target, bool store_predecessors,
                          EachTarget&& each_target) {
  SingleSourceResult r;
  r.target = target;
  r.source = source;
  r.distances.assign(bound, std::nullopt);
  if (store_predecessors) r.predecessors.assign(bound, std::nullopt);
  // Without a target the search counts as done from the start; with one, done stays false unless
  // the target comes off the queue, so an unreachable target leaves it false.
  r.done = !target.has_value();
  if (source >= bound) return r;
  r.distances[source] = 0.0;
  std::vector<uint64_t> queue{source};
  // The queue is never popped: head moves along a vector that grows inside the loop, hence the
  // index and the fresh size() check instead of iterators.
  for (size_t head = 0; head < queue.size(); ++head) {
    poll_interrupt();
    uint64_t u = queue[head];
    if (target && u == *target) {
      r.done = true;
      break;
    }
    double next = *r.distances[u] + 1.0;
    each_target(u, [&](uint64_t v) {
      // The first visit wins. Nodes leave the queue in order of distance, so a later visit cannot
      // be shorter; this also drops parallel edges and self-loops.
      if (r.distances[v]) return;
      r.distances[v] = next;
      if (store_predecessors) r.predecessors[v] = u;
      queue.push_back(v);
    });
  }
  return r;
}

}  // namespace

SingleSourceResult bfs_distances(const AdjacencyGraph& graph, uint64_t source, std::optional<uint64_t> target,
                                 bool store_predecessors) {
  return search(graph.node_bound(), source, target, store_predecessors, [&](uint64_t u, auto&& f) {
    for (const auto& e : graph.out_neighbors(u)) f(e.node());
  });
}

SingleSourceResult bfs_distances(const CompactGraph& graph, uint64_t source, std::optional<uint64_t> target,
                                 bool store_predecessors) {
  return search(graph.node_bound(), source, target, store_predecessors, [&](uint64_t u, auto&& f) {
    for (uint32_t v : graph.out(static_cast<uint32_t>(u))) f(v);
  });
}

std::optional<std::vector<uint32_t>> bfs_path(const CompactGraph& graph, uint32_t source, uint32_t target) {
  const CompactGraph::InLists in = graph.in_lists();
  // The forward side follows out-lists and the backward side in-lists, so both respect edge
  // direction. Only the nodes of the result are used.
  auto steps = search_shortest_path_both_ways(
      source, target,
      [&](uint32_t u, auto&& step) {
        poll_interrupt();
        for (uint32_t v : graph.out(u)) step(0, v);
      },
      [&](uint32_t v, auto&& step) {
        poll_interrupt();
        for (uint32_t u : in.in(v)) step(0, u);
      });
  if (!steps) return std::nullopt;
  return std::move(steps->nodes);
}

// Needs a result that stored predecessors; without them the path is just the target.
std::optional<std::vector<uint64_t>> path_from_predecessors(const SingleSourceResult& result, uint64_t target) {
  if (!result.done || target >= result.distances.size() || !result.distances[target]) return std::nullopt;
  std::vector<uint64_t> path{target};
  uint64_t cur = target;
  // The source has no predecessor, which ends the walk. If 4 was reached from 1 and 1 from 0,
  // target 4 collects 4, 1, 0, reversed to 0, 1, 4.
  while (cur < result.predecessors.size() && result.predecessors[cur]) {
    if (path.size() > result.distances.size()) return std::nullopt;  // predecessors that run in a circle
    cur = *result.predecessors[cur];
    path.push_back(cur);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace kyv
