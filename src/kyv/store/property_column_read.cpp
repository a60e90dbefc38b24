#include "kyv/store/property_column_read.h"

#include "kyv/store/column_value.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/properties_ref.h"
#include "kyv/value/property_map.h"
#include "kyv/value/property_value.h"

namespace kyv {

void read_carried_properties(const PropertiesRef* refs, const uint16_t* rows, size_t n, PropertyKey key,
                             ColumnValue* out) {
  // Each row's value is asked for some rows ahead: the handles reach scattered
  // entities, and their misses overlap instead of following one another.
  constexpr size_t kAhead = 8;
  size_t hint = 0;
  auto at = [&](size_t k) -> const PropertiesRef& { return refs[rows != nullptr ? rows[k] : k]; };
  for (size_t k = 0; k < n && k < kAhead; ++k) at(k).prefetch(key);
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) at(k + kAhead).prefetch(key);
    const PropertiesRef& ref = at(k);
    const PropertyMap* map = ref.map();
    out[k] = column_value_of(map != nullptr ? find_by_hint(*map, key, hint) : ref.find(key));
  }
}

namespace {

// Maps made the same way hold their keys in the same order: the position where
// the key was found last is tried first.
class MapReadBase : public PropertyColumnRead {
 public:
  MapReadBase(const GraphBackend& store, PropertyKey key) : store_(store), key_(key) {}

 protected:

  const PropertyValue* find(PropertiesRef properties) const {
    if (const PropertyMap* map = properties.map()) return find_by_hint(*map, key_, hint_);
    return properties.find(key_);
  }

  const GraphBackend& store_;
  PropertyKey key_;
  mutable size_t hint_ = 0;
};

// `kRelationships`: the key is read on relationships (get_relationship), else on nodes.
template <bool kRelationships>
class EntityMapRead final : public MapReadBase {
 public:
  using MapReadBase::MapReadBase;
  void read(const uint64_t* ids, const uint16_t* rows, size_t n, ColumnValue* out) const override {
    for (size_t k = 0; k < n; ++k) {
      const uint64_t id = ids[rows != nullptr ? rows[k] : k];
      out[k] = ColumnValue{};
      if (key_ == kNoPropertyKey || id == kNoEntityId) continue;
      if constexpr (kRelationships) {
        if (auto rel = store_.get_relationship(id)) out[k] = column_value_of(find(rel->properties()));
      } else {
        if (auto node = store_.get_node(id)) out[k] = column_value_of(find(node->properties()));
      }
    }
  }
};

class LabelSetRead final : public LabelColumnRead {
 public:
  LabelSetRead(const GraphBackend& store, uint32_t number) : store_(store), number_(number) {}
  void test(const uint64_t* ids, const uint16_t* rows, size_t n, uint8_t* out) const override {
    for (size_t k = 0; k < n; ++k) {
      const uint64_t id = ids[rows != nullptr ? rows[k] : k];
      out[k] = 0;
      if (id == kNoEntityId) continue;
      if (auto node = store_.get_node(id)) out[k] = node->labels().contains_number(number_) ? 1 : 0;
    }
  }

 private:
  const GraphBackend& store_;
  uint32_t number_;
};

}  // namespace

std::unique_ptr<PropertyColumnRead> map_node_property_read(const GraphBackend& store, PropertyKey key) {
  return std::make_unique<EntityMapRead<false>>(store, key);
}

std::unique_ptr<PropertyColumnRead> map_relationship_property_read(const GraphBackend& store, PropertyKey key) {
  return std::make_unique<EntityMapRead<true>>(store, key);
}

std::unique_ptr<LabelColumnRead> map_label_read(const GraphBackend& store, uint32_t label_number) {
  return std::make_unique<LabelSetRead>(store, label_number);
}

}  // namespace kyv
