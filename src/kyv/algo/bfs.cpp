#include "kyv/algo/bfs.h"

#include <algorithm>

#include "kyv/store/adjacency_graph.h"

namespace kyv {

SingleSourceResult bfs_distances(const AdjacencyGraph& graph, uint64_t source, std::optional<uint64_t> target,
                                 bool store_predecessors) {
  SingleSourceResult r;
  uint64_t bound = graph.node_bound();
  r.target = target;
  r.source = source;
  r.distances.assign(bound, std::nullopt);
  if (store_predecessors) r.predecessors.assign(bound, std::nullopt);
  r.done = !target.has_value();
  if (source >= bound) return r;
  r.distances[source] = 0.0;
  std::vector<uint64_t> queue{source};
  for (size_t head = 0; head < queue.size(); ++head) {
    uint64_t u = queue[head];
    if (target && u == *target) {
      r.done = true;
      break;
    }
    double next = *r.distances[u] + 1.0;
    for (const auto& e : graph.out_neighbors(u)) {
      uint64_t v = e.node();
      if (r.distances[v]) continue;
      r.distances[v] = next;
      if (store_predecessors) r.predecessors[v] = u;
      queue.push_back(v);
    }
  }
  return r;
}

std::optional<std::vector<uint64_t>> path_from_predecessors(const SingleSourceResult& result, uint64_t target) {
  if (!result.done || target >= result.distances.size() || !result.distances[target]) return std::nullopt;
  std::vector<uint64_t> path{target};
  uint64_t cur = target;
  while (cur < result.predecessors.size() && result.predecessors[cur]) {
    cur = *result.predecessors[cur];
    path.push_back(cur);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace kyv
