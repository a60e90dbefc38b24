// PropertyReader: reads one property key from stored properties, row after row.
//
// Maps made the same way hold their keys in the same order, so for properties kept
// in a map the position where the key was found last is tried first, before the
// map's own search; properties kept in columns are read from the key's column.
//
// Not thread-safe (it remembers that position).
#pragma once

#include <cstddef>

#include "kyv/store/properties_ref.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"

namespace kyv::vec {

class PropertyReader {
 public:
  PropertyReader() = default;
  explicit PropertyReader(PropertyKey key) : key_(key) {}

  PropertyKey key() const { return key_; }

  // The value of the key in `properties`, or a null handle when they lack it.
  PropertyValueHandle read(PropertiesRef properties) {
    if (key_ == kNoPropertyKey) return nullptr;
    const PropertyMap* kept = properties.map();
    if (kept == nullptr) return properties.find(key_);
    const PropertyMap& map = *kept;
    if (hint_ < map.size() && map.key_at(hint_) == key_) return &map.value_at(hint_);
    const size_t at = map.index_of(key_);
    if (at == PropertyMap::npos) return nullptr;
    hint_ = at;
    return &map.value_at(at);
  }

 private:
  PropertyKey key_ = kNoPropertyKey;  // kNoPropertyKey: no stored entity holds the name
  size_t hint_ = 0;
};

}  // namespace kyv::vec
