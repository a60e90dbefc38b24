/*
 * Copies stored node records into node values and builds stored paths step by step. Both record
 * forms, GraphNode and NodeView, go through one helper that copies the labels and converts the
 * properties, so they give the same result.
 */
#include "kyv/store/record_values.h"

namespace kyv {

namespace {

// Labels and properties are appended to what `out` holds, so it must come in with none.
void fill_labels_and_properties(NodeValue& out, const LabelSet& labels, PropertiesRef properties) {
  out.labels.reserve(labels.size());
  for (const auto& l : labels) out.labels.push_back(l);
  out.properties.reserve(properties.size());
  for (const auto& [name, value] : properties) out.properties.push_back_unique(name, property_value_to_value(value));
}

NodeValue make_node_value(uint64_t id, const LabelSet& labels, PropertiesRef properties) {
  NodeValue out;
  out.id = id;
  fill_labels_and_properties(out, labels, properties);
  return out;
}

}  // namespace

void fill_node_value(NodeValue& out, const NodeView& node) {
  fill_labels_and_properties(out, node.labels(), node.properties());
}

NodeValue node_value_from_record(const GraphNode& node) {
  return make_node_value(node.id, node.labels, node.properties);
}

NodeValue node_value_from_record(const NodeView& node) {
  return make_node_value(node.id(), node.labels(), node.properties());
}

StoredPath path_from_node(GraphNode node) {
  StoredPath p;
  p.nodes.push_back(std::move(node));
  return p;
}

// A path begun by path_from_node keeps one node more than relationships: two pushes give three
// nodes and two relationships, and relationships[i] leads to nodes[i + 1].
void path_push(StoredPath& path, GraphEdge relationship, GraphNode node) {
  path.relationships.push_back(std::move(relationship));
  path.nodes.push_back(std::move(node));
}

std::vector<NodeValue> collect_path_nodes(const std::vector<GraphNode>& nodes) {
  std::vector<NodeValue> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(node_value_from_record(n));
  return out;
}

}  // namespace kyv
