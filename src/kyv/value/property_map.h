// PropertyMap: an insertion-ordered map from property name to PropertyValue, the
// properties of a stored node or relationship and the entries of a map property
// value.
//
// Names are kept as interned keys (property_key.h), so every name a map ever
// holds stays in the process-wide key table. Inserting a present name replaces its
// value in place; erasing closes the gap and keeps the order of the others.
//
// The map is one pointer: null when empty, else a single heap block holding the
// entry count, the keys, the values and, for large maps, an index from key to
// position. Small maps are searched by a scan over the keys. A copy is deep.
//
// Thread-safety: const member functions may run on several threads at once; a
// change needs exclusive access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kyv/value/cache_prefetch.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"

namespace kyv {

class PropertyMap {
 public:
  // One entry, as iteration and at_index hand it out: its name and its value.
  struct EntryRef {
    const std::string& first;
    const PropertyValue& second;
  };
  struct MutableEntryRef {
    const std::string& first;
    PropertyValue& second;
  };

  PropertyMap() = default;
  PropertyMap(const PropertyMap& o);
  PropertyMap& operator=(const PropertyMap& o);
  PropertyMap(PropertyMap&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  PropertyMap& operator=(PropertyMap&& o) noexcept {
    if (this != &o) {
      clear();
      block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
  }
  ~PropertyMap() { clear(); }

  size_t size() const { return block_ == nullptr ? 0 : *size_word(); }
  bool empty() const { return size() == 0; }
  void clear() {
    if (block_ != nullptr) release();
  }
  // A hint only: the block is sized by the number of entries.
  void reserve(size_t) {}

  PropertyKey key_at(size_t i) const { return keys()[i]; }
  const std::string& name_at(size_t i) const { return property_key_name(keys()[i]); }
  const PropertyValue& value_at(size_t i) const { return values()[i]; }
  PropertyValue& value_at(size_t i) { return values()[i]; }
  EntryRef at_index(size_t i) const { return EntryRef{name_at(i), value_at(i)}; }

  // Asks the cache for the map's block (its count, keys and first values), for a
  // caller about to read many scattered maps; reads the map object itself only.
  void prefetch_entries() const {
    if (block_ == nullptr) return;
    prefetch_for_read(block_);
    prefetch_for_read(block_ + 40);  // a small map's first value may lie on the next line
  }

  // Position of a key or name, or npos.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t index_of(PropertyKey key) const;
  size_t index_of(std::string_view name) const;

  const PropertyValue* find(PropertyKey key) const { return at_or_null(index_of(key)); }
  PropertyValue* find(PropertyKey key) { return at_or_null(index_of(key)); }
  const PropertyValue* find(std::string_view name) const { return at_or_null(index_of(name)); }
  PropertyValue* find(std::string_view name) { return at_or_null(index_of(name)); }
  bool contains(std::string_view name) const { return index_of(name) != npos; }

  // Inserts or replaces; a replaced entry keeps its position. True when new.
  bool insert(PropertyKey key, PropertyValue value);
  bool insert(std::string_view name, PropertyValue value) {
    return insert(intern_property_key(name), std::move(value));
  }
  // Appends without looking for the key.
  // REQUIRES: the key is not in the map.
  void push_back_unique(PropertyKey key, PropertyValue value);
  void push_back_unique(std::string_view name, PropertyValue value) {
    push_back_unique(intern_property_key(name), std::move(value));
  }
  // Replaces the whole map by `n` entries, moving the values in.
  // REQUIRES: the keys are distinct.
  void assign_unique(const PropertyKey* keys, PropertyValue* values, size_t n);

  // Removes a name, keeping the order of the others. True when it was there.
  bool erase(std::string_view name) { return take(name).has_value(); }
  // Removes a name and hands back its value; absent when it was not there.
  std::optional<PropertyValue> take(std::string_view name);

  template <typename Map, typename Ref>
  class Iterator {
   public:
    Iterator(Map* map, size_t i) : map_(map), i_(i) {}
    Ref operator*() const { return Ref{map_->name_at(i_), map_->value_at(i_)}; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    Map* map_;
    size_t i_;
  };
  using const_iterator = Iterator<const PropertyMap, EntryRef>;
  using iterator = Iterator<PropertyMap, MutableEntryRef>;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size()); }

 private:
  // The block: a 32-bit entry count, the keys, the values from the next 8-byte
  // boundary and, when the capacity is above kScanCapacity, the index (twice as
  // many 32-bit slots as the capacity, each a position + 1, 0 when empty). The
  // capacity follows from the count (capacity_for), so it is not stored.
  static constexpr size_t kScanCapacity = 8;
  static size_t capacity_for(size_t n);
  static size_t values_offset(size_t capacity) { return (4 + 4 * capacity + 7) & ~size_t{7}; }
  struct Layout {
    size_t values;       // offset of the values
    size_t index;        // offset of the index slots
    size_t bytes;        // the whole block
    size_t index_slots;  // 0 for a map searched by scanning
  };
  static Layout layout_for(size_t capacity);

  uint32_t* size_word() const { return reinterpret_cast<uint32_t*>(block_); }
  PropertyKey* keys() const { return reinterpret_cast<PropertyKey*>(block_ + 4); }
  PropertyValue* values() const {
    return reinterpret_cast<PropertyValue*>(block_ + values_offset(capacity_for(size())));
  }
  uint32_t* index_slots(size_t capacity) const {
    return reinterpret_cast<uint32_t*>(block_ + layout_for(capacity).index);
  }
  const PropertyValue* at_or_null(size_t i) const { return i == npos ? nullptr : values() + i; }
  PropertyValue* at_or_null(size_t i) { return i == npos ? nullptr : values() + i; }

  // Destroys the entries and frees the block (which must be there).
  void release();
  // Moves the entries into a block for `n` entries (n >= size()); the count stays.
  void reblock(size_t n);
  void rebuild_index();
  void index_entry(size_t i);

  char* block_ = nullptr;
};

}  // namespace kyv
