// PropertiesRef: read access to the properties of one node or relationship,
// wherever they are kept: in a map of their own (a copied record, or a store that
// keeps maps) or in a store's columns (property_columns.h).
//
// A small value (two words), handed out by the read views and carried by the
// executor's batches; it reads the properties in place and stays valid as long
// as what it reads (for a store: until its next change). Entries come in the
// entity's own order. A caller that needs a map of its own calls to_map().
//
// Values come as PropertyValueHandles (property_value_handle.h): a column of
// integers, say, has no PropertyValue to point at, and a handle then holds a
// copy. What `*handle` refers to lives as long as the handle, so callers keep
// the handle (or the entry), never a reference taken from a temporary one.
//
// Thread-safety: as what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kyv/store/column_value.h"
#include "kyv/store/property_columns.h"
#include "kyv/value/property_map.h"

namespace kyv {

class WalkOrder;

class PropertiesRef {
 public:
  // One entry: its key's name and its value, read as a pair (`first`,
  // `second`, or `const auto& [name, value] = entry`). `second` lives as long as
  // this entry (it may refer to a copy the entry holds): keep the entry, not a
  // reference to its value, past the loop step.
  class EntryRef {
   public:
    EntryRef(const std::string& name, PropertyValueHandle value) : first(name), value_(value), second(*value_) {}
    EntryRef(const EntryRef& o) : first(o.first), value_(o.value_), second(*value_) {}
    EntryRef& operator=(const EntryRef&) = delete;

    template <size_t I>
    const auto& get() const {
      if constexpr (I == 0) {
        return first;
      } else {
        return second;
      }
    }

    const std::string& first;

   private:
    PropertyValueHandle value_;

   public:
    const PropertyValue& second;
  };
  static constexpr size_t npos = PropertyMap::npos;

  // No properties.
  PropertiesRef() : source_(&empty_map()), slot_(kMapSlot) {}
  // The entries of `map` (implicit: a map reads as itself).
  PropertiesRef(const PropertyMap& map) : source_(&map), slot_(kMapSlot) {}
  // The properties of `slot` in `columns`.
  // REQUIRES: slot != 0xFFFFFFFF.
  PropertiesRef(const PropertyColumns& columns, uint32_t slot) : source_(&columns), slot_(slot) {}
  // As above, for a relationship a numbered adjacency walk hands on at place
  // `walk_place` (store/walk_order.h).
  PropertiesRef(const PropertyColumns& columns, uint32_t slot, uint32_t walk_place)
      : source_(&columns), slot_(slot), walk_place_(walk_place) {}

  // The place in a numbered walk (store/walk_order.h) of the relationship whose
  // properties these are, or 0xFFFFFFFF when no numbered walk handed them on.
  uint32_t walk_place() const { return walk_place_; }

  size_t size() const { return is_map() ? map_()->size() : columns()->size(slot_); }
  bool empty() const { return size() == 0; }
  PropertyKey key_at(size_t i) const { return is_map() ? map_()->key_at(i) : columns()->key_at(slot_, i); }
  const std::string& name_at(size_t i) const { return property_key_name(key_at(i)); }
  PropertyValueHandle value_at(size_t i) const {
    return is_map() ? PropertyValueHandle(&map_()->value_at(i)) : columns()->value_at(slot_, i);
  }
  EntryRef at_index(size_t i) const { return EntryRef{name_at(i), value_at(i)}; }

  size_t index_of(PropertyKey key) const {
    return is_map() ? map_()->index_of(key) : columns()->index_of(slot_, key);
  }
  size_t index_of(std::string_view name) const {
    if (is_map()) return map_()->index_of(name);
    const PropertyKey key = find_property_key(name);
    return key == kNoPropertyKey ? npos : columns()->index_of(slot_, key);
  }
  PropertyValueHandle find(PropertyKey key) const {
    return is_map() ? PropertyValueHandle(map_()->find(key)) : columns()->find(slot_, key);
  }
  PropertyValueHandle find(std::string_view name) const {
    if (is_map()) return map_()->find(name);
    const PropertyKey key = find_property_key(name);
    return key == kNoPropertyKey ? nullptr : columns()->find(slot_, key);
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The value of `key` as a column read gives it (column_value.h): a scalar
  // read in place, any other value by its address (valid while these
  // properties are); a stored null reads as absent.
  ColumnValue read(PropertyKey key) const {
    if (is_map()) return column_value_of(map_()->find(key));
    const PropertyColumns::Column* c = columns()->column(key);
    return c == nullptr ? ColumnValue() : c->read(slot_);
  }

  // Asks the cache for what find(key) reads (a hint; no effect on results).
  void prefetch(PropertyKey key) const {
    if (is_map()) {
      map_()->prefetch_entries();
    } else if (const PropertyColumns::Column* c = columns()->column(key)) {
      c->prefetch(slot_);
    }
  }

  // A copy of the entries, in order.
  PropertyMap to_map() const { return is_map() ? *map_() : columns()->to_map(slot_); }
  // The map read, when the properties are kept in one (nullptr for columns).
  const PropertyMap* map() const { return is_map() ? map_() : nullptr; }
  // Whether both read the same entity's properties in the same place.
  bool same_as(const PropertiesRef& o) const { return source_ == o.source_ && slot_ == o.slot_; }

  class const_iterator {
   public:
    const_iterator(const PropertiesRef* ref, size_t i) : ref_(ref), i_(i) {}
    EntryRef operator*() const { return ref_->at_index(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const PropertiesRef* ref_;
    size_t i_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  static constexpr uint32_t kMapSlot = 0xFFFFFFFFu;
  static const PropertyMap& empty_map() {
    static const PropertyMap empty;
    return empty;
  }
  bool is_map() const { return slot_ == kMapSlot; }
  const PropertyMap* map_() const { return static_cast<const PropertyMap*>(source_); }
  const PropertyColumns* columns() const { return static_cast<const PropertyColumns*>(source_); }
  friend void read_carried_properties(const PropertiesRef*, const uint16_t*, size_t, PropertyKey, ColumnValue*);
  friend bool read_carried_walk_order(const PropertiesRef*, const uint16_t*, size_t, PropertyKey, ColumnValue*);
  friend bool read_mixed_walk_order(const WalkOrder&, const PropertiesRef*, const uint16_t*, size_t, PropertyKey,
                                    ColumnValue*);
  friend class WalkOrder;

  const void* source_;
  uint32_t slot_;
  uint32_t walk_place_ = 0xFFFFFFFFu;  // in the word's padding: the size stays two words
};

}  // namespace kyv

template <>
struct std::tuple_size<kyv::PropertiesRef::EntryRef> : std::integral_constant<size_t, 2> {};
template <>
struct std::tuple_element<0, kyv::PropertiesRef::EntryRef> {
  using type = const std::string;
};
template <>
struct std::tuple_element<1, kyv::PropertiesRef::EntryRef> {
  using type = const kyv::PropertyValue;
};
