/*
 * Turns a path variable in an output expression into a list of columns, and builds the path's
 * value from a row's ids only when that value is asked for. A plan with parts lists element
 * columns, while a single chain lists the marker of the batch's path column. Both are read as one
 * run of ids, nodes at even positions and relationships at odd ones, so the same builder serves
 * both.
 */
#include "kyv/exec/vector/scan/path_columns.h"

#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/vector/scan/id_paths.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"

namespace kyv::vec {

bool path_item(const PartsLayout* parts, const Expression& e, OutputItem& item,
               std::array<bool, kMaxElements>& uses) {
  if (parts == nullptr || e.kind() != Expression::Kind::Variable) return false;
  const int k = parts->path_part(e.as<ex::Variable>().name);
  if (k < 0) return false;
  item.kind = OutputItem::Kind::Path;
  item.path = parts->path_columns(static_cast<size_t>(k));
  for (int element : item.path) uses[static_cast<size_t>(element)] = true;
  return true;
}

bool path_item(const BatchPlan& plan, const Expression& e, OutputItem& item, std::array<bool, kMaxElements>& uses) {
  if (plan.parts) return path_item(plan.parts.get(), e, item, uses);
  if (!plan.chain_path || e.kind() != Expression::Kind::Variable || e.as<ex::Variable>().name != *plan.chain_path)
    return false;
  item.kind = OutputItem::Kind::Path;
  // `uses` is left untouched: this list holds a marker, not an element index, and indexing `uses`
  // with it would fall outside the array.
  item.path = id_path_columns();
  return true;
}

// `part` matters only for a plan with parts; a chain has one path at most, and without one the
// list is empty.
std::vector<int> plan_path_columns(const BatchPlan& plan, int part) {
  if (plan.parts) return plan.parts->path_columns(static_cast<size_t>(part));
  return plan.chain_path ? id_path_columns() : std::vector<int>{};
}

Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row) {
  // This test must come before the loop below, which uses each entry as an index into batch.ids.
  if (is_id_path(elements)) {
    size_t count = 0;
    const uint64_t* ids = id_path(batch, row, count);
    return path_value(store, ids, count);
  }
  std::array<uint64_t, 2 * kMaxElements + 1> ids;
  for (size_t i = 0; i < elements.size(); ++i) ids[i] = batch.ids[static_cast<size_t>(elements[i])][row];
  return path_value(store, ids.data(), elements.size());
}

Value path_value(const GraphBackend& store, const uint64_t* ids, size_t count) {
  PendingEntities* pending = store.pending_entities();
  PathValue path;
  // A path of 5 ids has 3 nodes and 2 relationships: 5 / 2 + 1 and 5 / 2.
  path.nodes.reserve(count / 2 + 1);
  path.relationships.reserve(count / 2);
  if (pending != nullptr) {
    // The path holds the ids alone (and each relationship's ends) until it is
    // first asked for: a path handed to Python is read from the store straight
    // into its dicts.
    for (size_t i = 0; i < count; ++i) {
      const uint64_t id = ids[i];
      if (i % 2 == 0) {
        path.nodes.emplace_back().id = id;
        continue;
      }
      // A relationship's ends are read now because its position in the run does not tell its
      // stored direction: a step may have been walked against it. One without ends is left out.
      if (auto ends = store.relationship_endpoints(id)) {
        RelationshipValue& r = path.relationships.emplace_back();
        r.id = id;
        r.start_node_id = ends->start_node_id;
        r.end_node_id = ends->end_node_id;
      }
    }
    return Value::pending_path(std::move(path), *pending);
  }
  // Each node and relationship is read whole into the path at once.
  for (size_t i = 0; i < count; ++i) {
    const uint64_t id = ids[i];
    if (i % 2 == 0) {
      // A node the store does not return is skipped without a placeholder, so the later nodes move
      // up; the caller must ensure that the entities exist.
      if (auto view = store.get_node(id)) path.nodes.push_back(node_value_from_record(*view));
      continue;
    }
    auto view = store.get_relationship(id);
    auto ends = store.relationship_endpoints(id);
    if (view && ends) path.relationships.push_back(relationship_value_from_view(*view, ends->start_node_id, ends->end_node_id));
  }
  return Value::path(std::move(path));
}

}  // namespace kyv::vec
