// Node and relationship values read from the store, and the refresh of the
// entities a row holds.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/exec/run/record.h"
#include "kyv/value/value.h"

namespace kyv {

class GraphBackend;
class NodeView;
class RelationshipView;

// A relationship value made from a stored relationship and its endpoints.
RelationshipValue relationship_value_from_view(const RelationshipView& view, uint64_t start_node_id,
                                               uint64_t end_node_id);

// Sets the type and properties of `out` (its ids stay) from the stored relationship.
void fill_relationship_value(RelationshipValue& out, const RelationshipView& view);

// The value of a node or relationship just read from the store: pending (read
// when first asked for) where the store offers a pending list, else whole.
Value node_value(const GraphBackend& store, const NodeView& view);
Value relationship_value(const GraphBackend& store, const RelationshipView& view, uint64_t start_node_id,
                         uint64_t end_node_id);

// The current value of a node or relationship in the store, or nullopt when the
// store no longer holds it. A relationship's endpoints are read from the store.
std::optional<Value> read_node_value(const GraphBackend& store, uint64_t id);
std::optional<Value> read_relationship_value(const GraphBackend& store, uint64_t id);

// Re-reads every node and relationship held directly in a column of the row; an
// entity the store no longer holds keeps its old value. Lists, maps and paths are
// left as they are.
void refresh_record_entities(const GraphBackend& store, Record& record);

}  // namespace kyv
