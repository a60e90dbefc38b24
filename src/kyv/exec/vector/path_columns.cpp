/*
 * Planning turns a path variable into a list of batch columns, and those columns are later read on
 * one row, through the store, to build the path.
 */
#include "kyv/exec/vector/path_columns.h"

#include "kyv/exec/entity_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"

namespace kyv::vec {

// Every false return comes before `item` or `uses` is changed, so the caller can still lower `e`
// another way.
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

Value path_value(const GraphBackend& store, const Batch& batch, const std::vector<int>& elements, size_t row) {
  // Each node and relationship is read whole into the path at once: a path's
  // entities are not left pending.
  PathValue path;
  // Two hops give 5 elements: nodes at positions 0, 2 and 4 (5 / 2 + 1 = 3), relationships at 1
  // and 3.
  path.nodes.reserve(elements.size() / 2 + 1);
  path.relationships.reserve(elements.size() / 2);
  for (size_t i = 0; i < elements.size(); ++i) {
    const uint64_t id = batch.ids[static_cast<size_t>(elements[i])][row];
    if (i % 2 == 0) {
      if (auto view = store.get_node(id)) path.nodes.push_back(node_value_from_record(*view));
      continue;
    }
    auto view = store.get_relationship(id);
    auto ends = store.relationship_endpoints(id);
    // Added only when both reads succeed; otherwise the path lacks it, with no error raised.
    if (view && ends) path.relationships.push_back(relationship_value_from_view(*view, ends->start_node_id, ends->end_node_id));
  }
  return Value::path(std::move(path));
}

}  // namespace kyv::vec
