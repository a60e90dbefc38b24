// Values made from stored records, and the assembly of stored paths.
#pragma once

#include <vector>

#include "kyv/store/graph_records.h"
#include "kyv/value/value.h"

namespace kyv {

// A node value copied from a stored node: labels in the set's order, properties
// in the map's order, converted to values. Shares nothing with the record.
NodeValue node_value_from_record(const GraphNode& node);
NodeValue node_value_from_record(const NodeView& node);
// Sets the labels and properties of `out` (its id stays) from the stored node.
void fill_node_value(NodeValue& out, const NodeView& node);

// A path holding the one node and no relationships.
StoredPath path_from_node(GraphNode node);
// Appends one step: the relationship, then the node it leads to.
void path_push(StoredPath& path, GraphEdge relationship, GraphNode node);

// The node values of a path's node records, in path order.
std::vector<NodeValue> collect_path_nodes(const std::vector<GraphNode>& nodes);

}  // namespace kyv
