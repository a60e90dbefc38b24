// The records that cross the store interface: stored nodes and relationships,
// their read views, and paths made of copies of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kyv/store/label_set.h"
#include "kyv/store/properties_ref.h"
#include "kyv/value/property_value.h"

namespace kyv {

// A stored node.
struct GraphNode {
  uint64_t id = 0;
  LabelSet labels;
  PropertyMap properties;
};

// A stored relationship; its endpoints are kept beside it by the store.
struct GraphEdge {
  uint64_t id = 0;
  std::string rel_type;
  PropertyMap properties;
};

// A path of copied records: one more node than relationships; relationship i
// joins node i and node i + 1 (leading from node i to node i + 1 when the search
// followed outgoing relationships).
struct StoredPath {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> relationships;
};

// Read view of a stored node; valid until the next change to the store.
class NodeView {
 public:
  NodeView(const LabelSet& labels, PropertiesRef properties, uint64_t id)
      : labels_(&labels), properties_(properties), id_(id) {}
  explicit NodeView(const GraphNode& n) : NodeView(n.labels, n.properties, n.id) {}

  const LabelSet& labels() const { return *labels_; }
  PropertiesRef properties() const { return properties_; }
  uint64_t id() const { return id_; }
  // A copy that shares nothing with the store.
  GraphNode to_record() const { return GraphNode{id_, *labels_, properties_.to_map()}; }

 private:
  const LabelSet* labels_;
  PropertiesRef properties_;
  uint64_t id_;
};

// Read view of a stored relationship, without its endpoints; valid until the
// next change to the store.
class RelationshipView {
 public:
  RelationshipView(const std::string& rel_type, PropertiesRef properties, uint64_t id)
      : rel_type_(&rel_type), properties_(properties), id_(id) {}
  explicit RelationshipView(const GraphEdge& e) : RelationshipView(e.rel_type, e.properties, e.id) {}

  const std::string& rel_type() const { return *rel_type_; }
  PropertiesRef properties() const { return properties_; }
  uint64_t id() const { return id_; }
  GraphEdge to_record() const { return GraphEdge{id_, *rel_type_, properties_.to_map()}; }

 private:
  const std::string* rel_type_;
  PropertiesRef properties_;
  uint64_t id_;
};

struct RelationshipEndpoints {
  uint64_t start_node_id = 0;
  uint64_t end_node_id = 0;
};

// Where a relationship sits in its endpoints' lists, in the store's own terms
// (positions in its start node's outgoing list and its end node's incoming list).
// Taken just before a deletion, it lets `restore_relationship` put the
// relationship back where it was.
struct RelationshipPlace {
  uint64_t outgoing = 0;
  uint64_t incoming = 0;
  friend bool operator==(const RelationshipPlace&, const RelationshipPlace&) = default;
};

// One entry of `outgoing_relationships` (other = end node) or
// `incoming_relationships` (other = start node).
struct AdjacentRelationship {
  uint64_t other_node_id;
  RelationshipView relationship;
};

// One entry of `node_relationships`.
struct NodeRelationship {
  uint64_t start_node_id;
  uint64_t end_node_id;
  RelationshipView relationship;
};

}  // namespace kyv
