#include "kyv/store/property_column_read.h"

#include "kyv/store/walk_order.h"

#include <algorithm>

#include "kyv/store/column_value.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/properties_ref.h"
#include "kyv/store/walk_order.h"
#include "kyv/value/property_map.h"
#include "kyv/value/property_value.h"

namespace kyv {

void read_carried_properties(const PropertiesRef* refs, const uint16_t* rows, size_t n, PropertyKey key,
                             ColumnValue* out) {
  // Handles into one store's columns come in runs: a run's slots are read from
  // the key's column in one pass, the others one find a row. Each row's value
  // is asked for some rows ahead: the handles reach scattered entities, and
  // their misses overlap instead of following one another.
  constexpr size_t kAhead = 8;
  constexpr size_t kRun = 64;
  auto at = [&](size_t k) -> const PropertiesRef& { return refs[rows != nullptr ? rows[k] : k]; };
  size_t hint = 0;
  size_t k = 0;
  while (k < n) {
    const PropertiesRef& first = at(k);
    if (first.is_map()) {
      out[k] = column_value_of(find_by_hint(*first.map_(), key, hint));
      ++k;
      continue;
    }
    // A run of handles into the same columns: their slots, then one read.
    const PropertyColumns* columns = first.columns();
    const PropertyColumns::Column* column = columns->column(key);
    uint32_t slots[kRun];
    size_t m = 0;
    while (m < kRun && k + m < n) {
      const PropertiesRef& ref = at(k + m);
      if (ref.source_ != columns) break;
      slots[m++] = ref.slot_;
    }
    if (column == nullptr) {
      std::fill(out + k, out + k + m, ColumnValue{});
    } else {
      for (size_t j = 0; j < m && j < kAhead; ++j) column->prefetch(slots[j]);
      for (size_t j = 0; j < m; j += kAhead) {
        for (size_t f = j + kAhead; f < m && f < j + 2 * kAhead; ++f) column->prefetch(slots[f]);
        column->read_slots(slots + j, std::min(kAhead, m - j), out + k + j);
      }
    }
    k += m;
  }
}

bool read_carried_walk_order(const PropertiesRef* refs, const uint16_t* rows, size_t n, PropertyKey key,
                             ColumnValue* out) {
  if (n == 0 || key == kNoPropertyKey) return false;
  const PropertiesRef& first = refs[rows != nullptr ? rows[0] : 0];
  if (first.walk_place_ == WalkOrder::kNoPlace) return false;
  const auto* columns = static_cast<const PropertyColumns*>(first.source_);
  const WalkOrder* order = columns->walk_order();
  if (order == nullptr) return false;
  // Every handle must carry a place of one direction, into these columns: the
  // loops check each as they read it and leave the batch to the mixed read at
  // the first that does not.
  const uint32_t direction = first.walk_place_ & WalkOrder::kIncoming;
  const WalkOrder::Values* values = order->values(key, direction == 0);
  if (values == nullptr) return read_mixed_walk_order(*order, refs, rows, n, key, out);
  using Kind = WalkOrder::Values::Kind;
  const uint64_t* words = values->words.data();
  const uint64_t* present = values->present.data();
  // A loop for each kind, with or without absent places.
  auto read_places = [&]<Kind kKind, bool kAbsent>() {
    constexpr ColumnValue::Tag kTag = kKind == Kind::Float ? ColumnValue::Tag::Float
                                      : kKind == Kind::Int ? ColumnValue::Tag::Int
                                                           : ColumnValue::Tag::Bool;
    for (size_t k = 0; k < n; ++k) {
      const PropertiesRef& ref = refs[rows != nullptr ? rows[k] : k];
      const uint32_t carried = ref.walk_place_;
      // kNoPlace carries the incoming bit and every place bit.
      if (((carried & WalkOrder::kIncoming) != direction) | (carried == WalkOrder::kNoPlace) |
          (ref.source_ != columns)) [[unlikely]]
        return false;
      const uint32_t place = carried & WalkOrder::kPlaceMask;
      ColumnValue v;
      if (!kAbsent || ((present[place >> 6] >> (place & 63)) & 1) != 0) {
        v.tag = kTag;
        const uint64_t w = words[place];
        if constexpr (kKind == Kind::Bool) {
          v.b = w != 0;
        } else {
          v.i = static_cast<int64_t>(w);  // a float's bits read as they are
        }
      }
      out[k] = v;
    }
    return true;
  };
  const bool absent = !values->present.empty();
  bool read = false;
  switch (values->kind) {
    case Kind::Float:
      read = absent ? read_places.template operator()<Kind::Float, true>()
                    : read_places.template operator()<Kind::Float, false>();
      break;
    case Kind::Int:
      read = absent ? read_places.template operator()<Kind::Int, true>()
                    : read_places.template operator()<Kind::Int, false>();
      break;
    case Kind::Bool:
      read = absent ? read_places.template operator()<Kind::Bool, true>()
                    : read_places.template operator()<Kind::Bool, false>();
      break;
  }
  return read || read_mixed_walk_order(*order, refs, rows, n, key, out);
}

bool read_mixed_walk_order(const WalkOrder& order, const PropertiesRef* refs, const uint16_t* rows, size_t n,
                           PropertyKey key, ColumnValue* out) {
  // Both directions (an undirected hop), or handles of which some carry no place.
  const WalkOrder::Values* values[2] = {nullptr, nullptr};
  bool asked[2] = {false, false};
  const void* columns = refs[rows != nullptr ? rows[0] : 0].source_;
  for (size_t k = 0; k < n; ++k) {
    const PropertiesRef& ref = refs[rows != nullptr ? rows[k] : k];
    const uint32_t place = ref.walk_place_;
    if (place == WalkOrder::kNoPlace || ref.source_ != columns) return false;
    const size_t d = (place & WalkOrder::kIncoming) != 0 ? 1 : 0;
    if (!asked[d]) {
      asked[d] = true;
      values[d] = order.values(key, d == 0);
    }
    if (values[d] == nullptr) return false;
    out[k] = values[d]->at(place & WalkOrder::kPlaceMask);
  }
  return true;
}

namespace {

// Maps made the same way hold their keys in the same order: the position where
// the key was found last is tried first.
class MapReadBase : public PropertyColumnRead {
 public:
  MapReadBase(const GraphBackend& store, PropertyKey key) : store_(store), key_(key) {}

 protected:

  ColumnValue find(PropertiesRef properties) const {
    if (const PropertyMap* map = properties.map()) return column_value_of(find_by_hint(*map, key_, hint_));
    const PropertyValueHandle v = properties.find(key_);
    return column_value_of(v.get());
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
        if (auto rel = store_.get_relationship(id)) out[k] = find(rel->properties());
      } else {
        if (auto node = store_.get_node(id)) out[k] = find(node->properties());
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
