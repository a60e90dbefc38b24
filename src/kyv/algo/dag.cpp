#include "kyv/algo/dag.h"

#include <algorithm>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

Result<std::vector<uint32_t>, GraphCycleError> topological_sort(const CompactGraph& graph) {
  const uint64_t bound = graph.node_bound();
  std::vector<uint64_t> in_count(bound, 0);
  for (uint32_t v = 0; v < bound; ++v) in_count[v] = graph.in_degree(v);
  std::vector<uint32_t> order;
  order.reserve(graph.node_count());
  for (uint32_t u : graph.live_nodes())
    if (in_count[u] == 0) order.push_back(u);
  // `order` doubles as the queue: entries from `head` on are still waiting.
  // Releasing u's successors in ascending order appends the ones whose count
  // reaches 0 in ascending order; the same nodes reach 0 in any order, so the
  // counts go down in list order and only the released nodes are sorted.
  std::vector<uint32_t> released;
  for (size_t head = 0; head < order.size(); ++head) {
    poll_interrupt();
    released.clear();
    for (uint32_t v : graph.out(order[head]))
      if (--in_count[v] == 0) released.push_back(v);
    if (released.size() > 1) std::sort(released.begin(), released.end());
    order.insert(order.end(), released.begin(), released.end());
  }
  if (order.size() == graph.node_count()) return order;
  GraphCycleError error;
  for (uint32_t u : graph.live_nodes())
    if (in_count[u] != 0) error.nodes.push_back(u);
  return make_error(std::move(error));
}

bool is_dag(const CompactGraph& graph) { return topological_sort(graph).ok(); }

namespace {

// The longest-path pass shared by both variants: `length(entry)` is what an
// edge adds; `Distance` is the distance type.
template <typename Distance, typename Length>
std::optional<std::pair<Distance, std::vector<uint32_t>>> longest_path(const CompactGraph& graph, Length length) {
  auto sorted = topological_sort(graph);
  if (!sorted.ok() || sorted->empty()) return std::nullopt;
  const std::vector<uint32_t>& order = *sorted;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<Distance> distance(graph.node_bound(), Distance{});
  std::vector<uint32_t> predecessor(graph.node_bound(), kNone);
  for (uint32_t u : order) {
    poll_interrupt();
    Distance d = distance[u];
    auto targets = graph.out(u);
    auto weights = graph.out_weights(u);
    for (size_t k = 0; k < targets.size(); ++k) {
      Distance candidate = d + length(weights[k]);
      if (distance[targets[k]] < candidate) {
        distance[targets[k]] = candidate;
        predecessor[targets[k]] = u;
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

std::optional<LongestPath> dag_longest_path(const CompactGraph& graph) {
  auto found = longest_path<uint64_t>(graph, [](double) { return uint64_t{1}; });
  if (!found) return std::nullopt;
  return LongestPath{found->first, std::move(found->second)};
}

std::optional<WeightedLongestPath> dag_longest_path_weighted(const CompactGraph& graph) {
  auto found = longest_path<double>(graph, [](double weight) { return weight; });
  if (!found) return std::nullopt;
  return WeightedLongestPath{found->first, std::move(found->second)};
}

std::vector<std::pair<uint32_t, uint32_t>> transitive_closure(const CompactGraph& graph) {
  const uint64_t bound = graph.node_bound();
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint64_t> seen(bound, 0);  // seen[n] == i + 1: n was reached from i
  std::vector<uint32_t> queue;
  for (uint32_t i : graph.live_nodes()) {
    queue.assign(1, i);
    seen[i] = uint64_t{i} + 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      poll_interrupt();
      for (uint32_t n : graph.out(queue[head])) {
        if (seen[n] == uint64_t{i} + 1) continue;
        seen[n] = uint64_t{i} + 1;
        queue.push_back(n);
      }
    }
    // The start is listed only when a cycle leads back to it; it never pairs with itself.
    for (size_t k = 1; k < queue.size(); ++k) pairs.emplace_back(i, queue[k]);
  }
  return pairs;
}

}  // namespace kyv
