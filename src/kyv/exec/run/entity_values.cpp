/*
 * Turns views read from the store into row values, in one of two forms. When the store offers a
 * pending list, the value carries just ids and that list; otherwise the stored contents are copied
 * in at once. Reading by id goes through the same choice, and refreshing a row repeats that read
 * for each entity column.
 */
#include "kyv/exec/run/entity_values.h"

#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"

namespace kyv {

// Appends to the properties without clearing them, so `out` should arrive with none, as the new
// value in relationship_value_from_view does.
void fill_relationship_value(RelationshipValue& out, const RelationshipView& view) {
  out.rel_type = view.rel_type();
  out.properties.reserve(view.properties().size());
  for (const auto& [name, value] : view.properties())
    out.properties.push_back_unique(name, property_value_to_value(value));
}

RelationshipValue relationship_value_from_view(const RelationshipView& view, uint64_t start_node_id,
                                               uint64_t end_node_id) {
  RelationshipValue r;
  r.id = view.id();
  r.start_node_id = start_node_id;
  r.end_node_id = end_node_id;
  fill_relationship_value(r, view);
  return r;
}

Value node_value(const GraphBackend& store, const NodeView& view) {
  if (PendingEntities* pending = store.pending_entities()) return Value::pending_node(view.id(), *pending);
  return Value::node(node_value_from_record(view));
}

Value relationship_value(const GraphBackend& store, const RelationshipView& view, uint64_t start_node_id,
                         uint64_t end_node_id) {
  if (PendingEntities* pending = store.pending_entities())
    return Value::pending_relationship(view.id(), start_node_id, end_node_id, *pending);
  return Value::relationship(relationship_value_from_view(view, start_node_id, end_node_id));
}

std::optional<Value> read_node_value(const GraphBackend& store, uint64_t id) {
  auto view = store.get_node(id);
  if (!view) return std::nullopt;
  return node_value(store, *view);
}

std::optional<Value> read_relationship_value(const GraphBackend& store, uint64_t id) {
  auto view = store.get_relationship(id);
  if (!view) return std::nullopt;
  auto ends = store.relationship_endpoints(id);
  // A relationship whose endpoints the store does not report still yields a value, with
  // default-constructed endpoints.
  RelationshipEndpoints e = ends ? *ends : RelationshipEndpoints{};
  return relationship_value(store, *view, e.start_node_id, e.end_node_id);
}

void refresh_record_entities(const GraphBackend& store, Record& record) {
  for (size_t i = 0; i < record.size(); ++i) {
    Value& v = record.value(i);
    if (v.is(Value::Kind::Node)) {
      // The id is taken from the old value before it is overwritten. Assigning in place leaves the
      // column count alone, so the index loop stays valid.
      if (auto fresh = read_node_value(store, v.node_id())) v = std::move(*fresh);
    } else if (v.is(Value::Kind::Relationship)) {
      if (auto fresh = read_relationship_value(store, v.relationship_id())) v = std::move(*fresh);
    }
  }
}

}  // namespace kyv
