#include "kyv/store/graph_backend.h"

namespace kyv {

// The degree bounds each adjacency list, so one allocation serves.

std::vector<AdjacentRelationship> GraphBackend::outgoing_relationships(uint64_t node_id) const {
  std::vector<AdjacentRelationship> out;
  out.reserve(degree(node_id));
  for_each_outgoing(node_id, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(AdjacentRelationship{other, r});
    return true;
  });
  return out;
}

std::vector<AdjacentRelationship> GraphBackend::incoming_relationships(uint64_t node_id) const {
  std::vector<AdjacentRelationship> out;
  out.reserve(degree(node_id));
  for_each_incoming(node_id, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(AdjacentRelationship{other, r});
    return true;
  });
  return out;
}

std::vector<NodeRelationship> GraphBackend::node_relationships(uint64_t node_id) const {
  std::vector<NodeRelationship> out;
  out.reserve(degree(node_id));
  for_each_outgoing(node_id, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(NodeRelationship{node_id, other, r});
    return true;
  });
  for_each_incoming(node_id, [&](uint64_t other, const RelationshipView& r) {
    out.push_back(NodeRelationship{other, node_id, r});
    return true;
  });
  return out;
}

std::vector<NodeView> GraphBackend::nodes_by_label(std::string_view label) const {
  std::vector<NodeView> out;
  out.reserve(count_nodes_with_label(label));
  for_each_node_with_label(label, [&](const NodeView& v) {
    out.push_back(v);
    return true;
  });
  return out;
}

std::vector<NodeView> GraphBackend::all_nodes() const {
  std::vector<NodeView> out;
  out.reserve(node_count());
  for_each_node([&](const NodeView& v) {
    out.push_back(v);
    return true;
  });
  return out;
}

std::vector<RelationshipView> GraphBackend::all_relationships() const {
  std::vector<RelationshipView> out;
  out.reserve(edge_count());
  for_each_relationship([&](const RelationshipView& v) {
    out.push_back(v);
    return true;
  });
  return out;
}

}  // namespace kyv
