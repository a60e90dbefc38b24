#include "kyv/exec/mutation_stats.h"

#include <functional>

namespace kyv {

size_t EntityPropertyHash::operator()(const EntityProperty& p) const {
  return std::hash<uint64_t>{}(p.id) * 31u ^ std::hash<std::string>{}(p.key);
}

void MutationStats::derive_counters() {
  properties_set = set_node_properties.size() + set_relationship_properties.size();
  labels_added = added_labels.size();
  labels_removed = removed_labels.size();
}

void merge_stats(MutationStats& into, const MutationStats& from) {
  into.nodes_created += from.nodes_created;
  into.nodes_deleted += from.nodes_deleted;
  into.relationships_created += from.relationships_created;
  into.relationships_deleted += from.relationships_deleted;
  into.properties_removed += from.properties_removed;
  into.added_labels.insert(from.added_labels.begin(), from.added_labels.end());
  into.removed_labels.insert(from.removed_labels.begin(), from.removed_labels.end());
  into.created_nodes.insert(from.created_nodes.begin(), from.created_nodes.end());
  into.created_relationships.insert(from.created_relationships.begin(), from.created_relationships.end());
  into.set_node_properties.insert(from.set_node_properties.begin(), from.set_node_properties.end());
  into.set_relationship_properties.insert(from.set_relationship_properties.begin(),
                                          from.set_relationship_properties.end());
}

void add_counters(MutationStats& into, const MutationStats& from) {
  into.nodes_created += from.nodes_created;
  into.nodes_deleted += from.nodes_deleted;
  into.relationships_created += from.relationships_created;
  into.relationships_deleted += from.relationships_deleted;
  into.properties_set += from.properties_set;
  into.properties_removed += from.properties_removed;
  into.labels_added += from.labels_added;
  into.labels_removed += from.labels_removed;
}

}  // namespace kyv
