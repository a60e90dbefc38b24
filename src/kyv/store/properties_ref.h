// PropertiesRef: read access to the properties of one node or relationship,
// wherever they are kept: in a map of their own (a copied record, or a store that
// keeps maps) or in a store's columns (property_columns.h).
//
// A small value, handed out by the read views; it reads the properties in place
// and stays valid as long as what it reads (for a store: until its next change).
// Entries come in the entity's own order. A caller that needs a map of its own
// calls to_map().
//
// Thread-safety: as what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kyv/store/property_columns.h"
#include "kyv/value/property_map.h"

namespace kyv {

class PropertiesRef {
 public:
  using EntryRef = PropertyMap::EntryRef;
  static constexpr size_t npos = PropertyMap::npos;

  // No properties.
  PropertiesRef() : map_(&empty_map()) {}
  // The entries of `map` (implicit: a map reads as itself).
  PropertiesRef(const PropertyMap& map) : map_(&map) {}
  // The properties of `slot` in `columns`.
  PropertiesRef(const PropertyColumns& columns, uint32_t slot) : columns_(&columns), slot_(slot) {}

  size_t size() const { return map_ != nullptr ? map_->size() : columns_->size(slot_); }
  bool empty() const { return size() == 0; }
  PropertyKey key_at(size_t i) const { return map_ != nullptr ? map_->key_at(i) : columns_->key_at(slot_, i); }
  const std::string& name_at(size_t i) const { return property_key_name(key_at(i)); }
  const PropertyValue& value_at(size_t i) const {
    return map_ != nullptr ? map_->value_at(i) : columns_->value_at(slot_, i);
  }
  EntryRef at_index(size_t i) const { return EntryRef{name_at(i), value_at(i)}; }

  size_t index_of(PropertyKey key) const {
    return map_ != nullptr ? map_->index_of(key) : column_index_of(key);
  }
  size_t index_of(std::string_view name) const {
    if (map_ != nullptr) return map_->index_of(name);
    const PropertyKey key = find_property_key(name);
    return key == kNoPropertyKey ? npos : column_index_of(key);
  }
  const PropertyValue* find(PropertyKey key) const {
    return map_ != nullptr ? map_->find(key) : columns_->find(slot_, key);
  }
  const PropertyValue* find(std::string_view name) const {
    if (map_ != nullptr) return map_->find(name);
    const PropertyKey key = find_property_key(name);
    return key == kNoPropertyKey ? nullptr : columns_->find(slot_, key);
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // A copy of the entries, in order.
  PropertyMap to_map() const {
    if (map_ != nullptr) return *map_;
    // Written over the inline readers of PropertyColumns, not its own copy, so
    // that this header asks nothing of the columns' source file.
    const size_t n = columns_->size(slot_);
    std::vector<PropertyKey> keys(n);
    std::vector<PropertyValue> values(n);
    for (size_t i = 0; i < n; ++i) {
      keys[i] = columns_->key_at(slot_, i);
      values[i] = columns_->value_at(slot_, i);
    }
    PropertyMap out;
    out.assign_unique(keys.data(), values.data(), n);
    return out;
  }
  // The map read, when the properties are kept in one (nullptr for columns).
  const PropertyMap* map() const { return map_; }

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
  size_t column_index_of(PropertyKey key) const {
    const size_t n = columns_->size(slot_);
    for (size_t i = 0; i < n; ++i)
      if (columns_->key_at(slot_, i) == key) return i;
    return npos;
  }
  static const PropertyMap& empty_map() {
    static const PropertyMap empty;
    return empty;
  }

  const PropertyMap* map_ = nullptr;
  const PropertyColumns* columns_ = nullptr;
  uint32_t slot_ = 0;
};

}  // namespace kyv
