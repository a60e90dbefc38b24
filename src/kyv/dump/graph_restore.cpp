#include "kyv/dump/graph_restore.h"

#include <algorithm>
#include <numeric>


namespace kyv::dump {

ExecStatus restore_dump(GraphDump&& dump, GraphBackend& store) {
  std::vector<GraphNode>& nodes = dump.nodes;
  // Positions sorted by saved id; a stable sort keeps file order among equal ids.
  std::vector<uint32_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0u);
  bool sorted = true;
  for (size_t i = 1; i < nodes.size() && sorted; ++i) sorted = nodes[i - 1].id <= nodes[i].id;
  if (!sorted) {
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return nodes[a].id < nodes[b].id; });
  }
  // Saved id -> new id: a table by saved id when the ids are dense enough (the
  // usual 1..n), else parallel arrays sorted by saved id. In both, the first
  // record of a repeated id owns it.
  uint64_t max_saved = 0;
  for (const GraphNode& n : nodes) max_saved = std::max(max_saved, n.id);
  const bool dense = max_saved <= 4 * static_cast<uint64_t>(nodes.size()) + 1024;
  std::vector<uint64_t> by_saved_id;  // 0 = no node (new ids start at 1)
  std::vector<uint64_t> saved_ids;
  std::vector<uint64_t> new_ids;
  if (dense) {
    by_saved_id.assign(nodes.empty() ? 0 : max_saved + 1, 0);
  } else {
    saved_ids.reserve(nodes.size());
    new_ids.reserve(nodes.size());
  }
  for (uint32_t i : order) {
    GraphNode& n = nodes[i];
    const uint64_t saved = n.id;
    const uint64_t created = store.create_node_with_label_set(std::move(n.labels), std::move(n.properties));
    if (dense) {
      if (by_saved_id[saved] == 0) by_saved_id[saved] = created;
    } else if (saved_ids.empty() || saved_ids.back() != saved) {
      saved_ids.push_back(saved);
      new_ids.push_back(created);
    }
  }
  std::vector<GraphNode>().swap(nodes);
  auto lookup = [&](uint64_t saved) -> std::optional<uint64_t> {
    if (dense) {
      if (saved >= by_saved_id.size() || by_saved_id[saved] == 0) return std::nullopt;
      return by_saved_id[saved];
    }
    auto it = std::lower_bound(saved_ids.begin(), saved_ids.end(), saved);
    if (it == saved_ids.end() || *it != saved) return std::nullopt;
    return new_ids[static_cast<size_t>(it - saved_ids.begin())];
  };
  for (SerializedEdge& e : dump.edges) {
    const auto start = lookup(e.start_id);
    if (!start) return fail(ExecutionError::node_not_found(e.start_id));
    const auto end = lookup(e.end_id);
    if (!end) return fail(ExecutionError::node_not_found(e.end_id));
    auto created = store.create_relationship(*start, *end, std::move(e.edge.rel_type), std::move(e.edge.properties));
    if (!created) return created.take_error();
  }
  return Unit{};
}

}  // namespace kyv::dump
