// MutationStats: what a clause, a query part, a statement or a script changed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace kyv {

// A (node or relationship id, property name) pair.
struct EntityProperty {
  uint64_t id = 0;
  std::string key;
  friend bool operator==(const EntityProperty&, const EntityProperty&) = default;
};

struct EntityPropertyHash {
  size_t operator()(const EntityProperty& p) const;
};

struct MutationStats {
  std::unordered_set<std::string> added_labels;
  std::unordered_set<std::string> removed_labels;
  std::unordered_set<uint64_t> created_nodes;
  std::unordered_set<uint64_t> created_relationships;
  std::unordered_set<EntityProperty, EntityPropertyHash> set_node_properties;
  std::unordered_set<EntityProperty, EntityPropertyHash> set_relationship_properties;

  // Counted by the updating clauses as they act.
  uint64_t nodes_created = 0;
  uint64_t nodes_deleted = 0;
  uint64_t relationships_created = 0;
  uint64_t relationships_deleted = 0;
  // Derived from the sets by derive_counters (each pair and label counts once).
  uint64_t properties_set = 0;
  // Summed like the four counters above; no clause of the system moves it.
  uint64_t properties_removed = 0;
  uint64_t labels_added = 0;
  uint64_t labels_removed = 0;

  // properties_set, labels_added and labels_removed from the sets.
  void derive_counters();
};

// Adds the four act counters (and properties_removed) of `from` into `into` and
// unites the six sets; the derived counters of `into` are left as they are.
void merge_stats(MutationStats& into, const MutationStats& from);

// Adds every counter of `from` into `into`; the sets are not touched (the script
// total of the query entry).
void add_counters(MutationStats& into, const MutationStats& from);

}  // namespace kyv
