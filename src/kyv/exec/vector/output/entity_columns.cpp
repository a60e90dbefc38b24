/*
 * Makes an entity's value from its id: pending when the store keeps a pending list, otherwise read
 * whole, with null for a read that finds nothing.
 */
#include "kyv/exec/vector/output/entity_columns.h"

#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

Value entity_value(const GraphBackend& store, bool relationship, uint64_t id) {
  if (id == kNoEntity) return Value::null();
  PendingEntities* pending = store.pending_entities();
  if (!relationship) {
    if (pending != nullptr) return Value::pending_node(id, *pending);
    return read_node_value(store, id).value_or(Value::null());
  }
  if (pending != nullptr) {
    const auto ends = store.relationship_endpoints(id);
    // Without endpoints no pending relationship can be made, so the whole read below decides.
    if (ends) return Value::pending_relationship(id, ends->start_node_id, ends->end_node_id, *pending);
  }
  return read_relationship_value(store, id).value_or(Value::null());
}

}  // namespace kyv::vec
