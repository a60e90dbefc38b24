/*
 * Turns the contents of a graph store into a compact graph plus a two-way mapping between its
 * indexes and the store's node ids. A slot-based store is renumbered without gaps and its
 * relationships are copied in parallel runs, while the NetworKit-style store keeps its own
 * indexes. Both paths fill index_to_id_ and graph_ first and sort the id pairs last, because that
 * step reads the other two.
 */
#include "kyv/algo/algorithm_graph.h"

#include <algorithm>

#include "kyv/algo/parallel.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/stable_index_store.h"

namespace kyv {

namespace {

// The weight of a relationship: its "weight" property (key `weight_key`) when
// that is a number.
double relationship_weight(const PropertiesRef& properties, PropertyKey weight_key) {
  // The key is looked up once per build; without one, each edge weighs 1.0 and no property map is
  // searched.
  if (weight_key == kNoPropertyKey) return 1.0;
  const PropertyValueHandle w = properties.find(weight_key);
  if (!w) return 1.0;
  if (w->is(PropertyValue::Kind::Integer)) return static_cast<double>(w->as_int());
  if (w->is(PropertyValue::Kind::Float)) return w->as_float();
  return 1.0;
}

}  // namespace

std::optional<uint32_t> AlgorithmGraph::index_of(uint64_t id) const {
  // Pairs compare by id first, and 0 is the lowest index, so the search lands on the pair of this
  // id if there is one. With (5,2) and (9,0), id 5 finds (5,2), while id 7 lands on (9,0) and is
  // reported absent.
  auto it = std::lower_bound(by_id_.begin(), by_id_.end(), std::pair<uint64_t, uint32_t>(id, 0));
  if (it == by_id_.end() || it->first != id) return std::nullopt;
  return it->second;
}

void AlgorithmGraph::index_ids() {
  by_id_.clear();
  by_id_.reserve(graph_.node_count());
  // Only live indexes enter, so the placeholder id 0 of a removed index cannot be looked up.
  for (uint32_t i : graph_.live_nodes()) by_id_.emplace_back(index_to_id_[i], i);
  if (!std::is_sorted(by_id_.begin(), by_id_.end())) std::sort(by_id_.begin(), by_id_.end());
}

AlgorithmGraph AlgorithmGraph::build(const StableIndexStore& store) {
  AlgorithmGraph g;
  constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
  std::vector<uint32_t> slot_to_index(store.node_slot_bound(), kNoIndex);
  g.index_to_id_.reserve(store.node_count());
  store.for_each_node_slot([&](uint32_t slot, const NodeView& node) {
    // Live slots 0, 2 and 3 become indexes 0, 1 and 2; slot 1 keeps kNoIndex.
    slot_to_index[slot] = static_cast<uint32_t>(g.index_to_id_.size());
    g.index_to_id_.push_back(node.id());
  });
  // The relationship slots are cut into consecutive ranges, walked in parallel;
  // each range becomes one run of edges, in slot order.
  using Run = CompactGraph::EdgeList;
  const size_t run_count = CompactGraph::run_count_for(g.index_to_id_.size(), store.edge_count());
  const uint64_t slots = store.relationship_slot_bound();
  std::vector<Run> runs(run_count);
  const PropertyKey weight_key = find_property_key("weight");
  // Each run is written by one thread only and slot_to_index is no longer changed, so no locking
  // is needed.
  parallel_chunks(run_count, 1, [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      // Neighbouring ranges share their boundary, so no slot is skipped or taken twice: 10 slots
      // in 3 runs give 0-3, 3-6 and 6-10, the end excluded.
      auto first = static_cast<uint32_t>(slots * r / run_count);
      auto last = static_cast<uint32_t>(slots * (r + 1) / run_count);
      Run& run = runs[r];
      // An even share rounded up, used only to reserve; a run may hold more or fewer edges.
      size_t expected = (store.edge_count() + run_count - 1) / run_count;
      run.sources.reserve(expected);
      run.targets.reserve(expected);
      run.weights.reserve(expected);
      store.for_each_relationship_slot(first, last, [&](uint32_t start, uint32_t end_slot, const PropertiesRef& rel) {
        run.sources.push_back(slot_to_index[start]);
        run.targets.push_back(slot_to_index[end_slot]);
        run.weights.push_back(relationship_weight(rel, weight_key));
      });
    }
  });
  g.graph_ = CompactGraph::from_edge_lists(std::vector<bool>(g.index_to_id_.size(), true), std::move(runs));
  g.index_ids();
  return g;
}

AlgorithmGraph AlgorithmGraph::build(const NetworKitBackend& store) {
  AlgorithmGraph g;
  g.graph_ = CompactGraph::from_adjacency_graph(store.graph());
  g.index_to_id_.assign(g.graph_.node_bound(), 0);
  for (uint32_t i : g.graph_.live_nodes()) g.index_to_id_[i] = store.index_to_id(i).value_or(0);
  g.index_ids();
  return g;
}

}  // namespace kyv
