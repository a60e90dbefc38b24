#include "kyv/algo/dag.h"

#include <algorithm>

#include "kyv/store/adjacency_graph.h"

namespace kyv {

Result<std::vector<uint32_t>, GraphCycleError> topological_sort(const AdjacencyGraph& graph) {
  const uint64_t bound = graph.node_bound();
  // A directed graph lists every edge once in its target's in-list.
  std::vector<uint32_t> in_count(bound, 0);
  for (uint64_t v = 0; v < bound; ++v) in_count[v] = static_cast<uint32_t>(graph.in_neighbors(v).size());
  std::vector<uint32_t> order;
  order.reserve(graph.node_count());
  for (uint64_t u = 0; u < bound; ++u)
    if (graph.is_live(u) && in_count[u] == 0) order.push_back(static_cast<uint32_t>(u));
  // `order` doubles as the queue: entries from `head` on are still waiting.
  std::vector<uint32_t> successors;
  for (size_t head = 0; head < order.size(); ++head) {
    uint32_t u = order[head];
    successors.clear();
    for (const auto& e : graph.out_neighbors(u))
      if (!e.incoming()) successors.push_back(e.node());
    if (!std::is_sorted(successors.begin(), successors.end())) std::sort(successors.begin(), successors.end());
    for (uint32_t v : successors)
      if (--in_count[v] == 0) order.push_back(v);
  }
  if (order.size() == graph.node_count()) return order;
  GraphCycleError error;
  for (uint64_t u = 0; u < bound; ++u)
    if (graph.is_live(u) && in_count[u] != 0) error.nodes.push_back(static_cast<uint32_t>(u));
  return make_error(std::move(error));
}

bool is_dag(const AdjacencyGraph& graph) { return topological_sort(graph).ok(); }

namespace {

// The longest-path pass shared by both variants: `length(entry)` is what an
// edge adds; `Distance` is the distance type.
template <typename Distance, typename Length>
std::optional<std::pair<Distance, std::vector<uint32_t>>> longest_path(const AdjacencyGraph& graph, Length length) {
  auto sorted = topological_sort(graph);
  if (!sorted.ok() || sorted->empty()) return std::nullopt;
  const std::vector<uint32_t>& order = *sorted;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<Distance> distance(graph.node_bound(), Distance{});
  std::vector<uint32_t> predecessor(graph.node_bound(), kNone);
  for (uint32_t u : order) {
    Distance d = distance[u];
    for (const auto& e : graph.out_neighbors(u)) {
      if (e.incoming()) continue;
      Distance candidate = d + length(e);
      if (distance[e.node()] < candidate) {
        distance[e.node()] = candidate;
        predecessor[e.node()] = u;
      }
    }
  }
  // Of the nodes with the greatest distance, the last one in the order ends the path.
  uint32_t end = order.front();
  for (uint32_t u : order)
    if (!(distance[end] > distance[u])) end = u;
  std::vector<uint32_t> path{end};
  while (predecessor[path.back()] != kNone) path.push_back(predecessor[path.back()]);
  std::reverse(path.begin(), path.end());
  return std::make_pair(distance[end], std::move(path));
}

}  // namespace

std::optional<LongestPath> dag_longest_path(const AdjacencyGraph& graph) {
  auto found = longest_path<uint64_t>(graph, [](const AdjacencyEdge&) { return uint64_t{1}; });
  if (!found) return std::nullopt;
  return LongestPath{found->first, std::move(found->second)};
}

std::optional<WeightedLongestPath> dag_longest_path_weighted(const AdjacencyGraph& graph) {
  auto found = longest_path<double>(graph, [](const AdjacencyEdge& e) { return e.weight().value_or(1.0); });
  if (!found) return std::nullopt;
  return WeightedLongestPath{found->first, std::move(found->second)};
}

std::vector<std::pair<uint32_t, uint32_t>> transitive_closure(const AdjacencyGraph& graph) {
  const uint64_t bound = graph.node_bound();
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint64_t> seen(bound, 0);  // seen[n] == i + 1: n was reached from i
  std::vector<uint32_t> queue;
  for (uint64_t i = 0; i < bound; ++i) {
    if (!graph.is_live(i)) continue;
    queue.assign(1, static_cast<uint32_t>(i));
    seen[i] = i + 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      for (const auto& e : graph.out_neighbors(queue[head])) {
        uint32_t n = e.node();
        if (e.incoming() || seen[n] == i + 1) continue;
        seen[n] = i + 1;
        queue.push_back(n);
      }
    }
    // The start is listed only when a cycle leads back to it; it never pairs with itself.
    for (size_t k = 1; k < queue.size(); ++k) pairs.emplace_back(static_cast<uint32_t>(i), queue[k]);
  }
  return pairs;
}

}  // namespace kyv
