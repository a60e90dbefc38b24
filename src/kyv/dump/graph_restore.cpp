#include "kyv/dump/graph_restore.h"

#include <algorithm>
#include <numeric>

#include "kyv/value/work_interrupt.h"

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
  store.reserve(nodes.size(), dump.edges.size());
  for (uint32_t i : order) {
    poll_interrupt();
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
  // Every endpoint is looked up before the first relationship is made; the first
  // unknown one in file order (the start before the end) is the failure.
  std::vector<RelationshipEndpoints> ends;
  ends.reserve(dump.edges.size());
  for (const SerializedEdge& e : dump.edges) {
    const auto start = lookup(e.start_id);
    if (!start) return fail(ExecutionError::node_not_found(e.start_id));
    const auto end = lookup(e.end_id);
    if (!end) return fail(ExecutionError::node_not_found(e.end_id));
    ends.push_back(RelationshipEndpoints{*start, *end});
  }
  store.reserve_relationships(ends);
  // Endpoints still to come are fetched ahead: the relationships join nodes at random.
  const size_t count = ends.size();
  for (size_t i = 0; i < count; ++i) {
    poll_interrupt();
    for (auto step : {GraphBackend::PrefetchStep::Ids, GraphBackend::PrefetchStep::Nodes,
                      GraphBackend::PrefetchStep::Lists}) {
      const size_t ahead = i + GraphBackend::kPrefetchAhead[static_cast<size_t>(step)];
      if (ahead < count) store.prefetch_relationship_step(ends[ahead].start_node_id, ends[ahead].end_node_id, step);
    }
    GraphEdge& edge = dump.edges[i].edge;
    auto created = store.create_relationship(ends[i].start_node_id, ends[i].end_node_id, std::move(edge.rel_type),
                                             std::move(edge.properties));
    if (!created) return created.take_error();
  }
  return Unit{};
}

}  // namespace kyv::dump
