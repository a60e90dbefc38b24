// Helpers shared by the store tests: building property maps, reading them back,
// and the per-store expectations of the shared suite.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"

namespace kyv::store_test {

using IntProps = std::vector<std::pair<std::string, int64_t>>;

inline PropertyMap props(const IntProps& entries) {
  PropertyMap m;
  for (const auto& [k, v] : entries) m.insert(k, PropertyValue::integer(v));
  return m;
}

// Entries come out in the map's own iteration order. A value that is not an integer becomes -999,
// so a test that stores the integer -999 cannot tell the two apart.
inline IntProps int_props(PropertiesRef m) {
  IntProps out;
  for (const auto& [k, v] : m) out.emplace_back(k, v.is(PropertyValue::Kind::Integer) ? v.as_int() : -999);
  return out;
}

// Sorting a copy lets a test compare labels without depending on the set's iteration order.
inline std::vector<std::string> sorted_labels(const LabelSet& s) {
  std::vector<std::string> out(s.begin(), s.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the order of the list, so a comparison checks the order of the relationships as well as
// which ones are there.
inline std::vector<uint64_t> ids_of(const std::vector<AdjacentRelationship>& rels) {
  std::vector<uint64_t> out;
  for (const auto& r : rels) out.push_back(r.relationship.id());
  return out;
}

inline std::vector<uint64_t> node_ids_of(const StoredPath& p) {
  std::vector<uint64_t> out;
  for (const auto& n : p.nodes) out.push_back(n.id);
  return out;
}

inline std::vector<uint64_t> rel_ids_of(const StoredPath& p) {
  std::vector<uint64_t> out;
  for (const auto& r : p.relationships) out.push_back(r.id);
  return out;
}

// What differs between the stable-index stores and the NetworKit-style store.
template <typename Store>
struct StoreTraits {
  // These values hold for every store in AllStores except NetworKitBackend, which has its own
  // specialization below.
  static constexpr uint64_t kFirstRelationshipId = 1;
  static constexpr bool kNewestFirst = true;
  // The whole message is built, so a comparison with it covers both the prefix and the closing
  // hint, and these differ between the two versions.
  static std::string refusal(uint64_t id) {
    return "Constraint violation: Cannot delete node " + std::to_string(id) +
           " because it still has relationships. Use DETACH DELETE to remove relationships.";
  }
};

template <>
struct StoreTraits<NetworKitBackend> {
  // Ids start at 0 here, so an id of 0 names a real relationship and cannot serve as a "none"
  // marker.
  static constexpr uint64_t kFirstRelationshipId = 0;
  static constexpr bool kNewestFirst = false;
  static std::string refusal(uint64_t id) {
    return "Delete error: Cannot delete node " + std::to_string(id) +
           " because it still has relationships. Use DETACH DELETE.";
  }
};

using AllStores = ::testing::Types<PropertyGraph, GraphrsBackend, RustworkxCoreBackend, NetworKitBackend>;

// The id of the first relationship the store's walk meets.
template <typename Store>
uint64_t first_relationship_id(Store& s) {
  // Stays 0 when the store has no relationships. On NetworKitBackend 0 is also a valid id, so call
  // this on a store known to have one.
  uint64_t id = 0;
  s.for_each_relationship([&](const RelationshipView& r) {
    id = r.id();
    // Returning false ends the walk at once; going on would overwrite `id` with later
    // relationships.
    return false;
  });
  return id;
}

// Deletes relationship `id` and puts it back in its place, as an undo does.
template <typename Store>
void delete_and_restore_relationship(Store& s, uint64_t id) {
  // Ends and place are read before the delete, while the relationship still exists. The ends are
  // dereferenced unchecked, so `id` must name a live relationship.
  auto ends = *s.relationship_endpoints(id);
  auto place = s.relationship_place(id);
  auto gone = s.delete_relationship(id);
  // A failed ASSERT returns from this helper only, and the calling test goes on. It also keeps
  // `*gone` below from being read when the delete failed.
  ASSERT_TRUE(gone.ok());
  ASSERT_TRUE(s.restore_relationship(ends.start_node_id, ends.end_node_id, std::move(*gone), place).ok());
}

}  // namespace kyv::store_test
