// PropertyMapFiller: the entries of a property map being made, gathered so that
// the map gets its block once (a map filled entry by entry moves to a new block
// at every size up to four). A few entries sit inline, constructed as they come;
// more go to the heap.
//
// Not thread-safe; one per map being made.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "kyv/value/property_key.h"
#include "kyv/value/property_map.h"
#include "kyv/value/property_value.h"

namespace kyv {

class PropertyMapFiller {
 public:
  // Room for `n` entries.
  explicit PropertyMapFiller(size_t n) {
    if (n > kInline) {
      spill_keys_.reserve(n);
      spill_values_.reserve(n);
    }
  }
  PropertyMapFiller(const PropertyMapFiller&) = delete;
  PropertyMapFiller& operator=(const PropertyMapFiller&) = delete;
  ~PropertyMapFiller() {
    if (spill_keys_.capacity() == 0)
      for (size_t i = 0; i < count_; ++i) inline_values()[i].~PropertyValue();
  }

  // REQUIRES: fewer than `n` entries were added.
  void add(PropertyKey key, PropertyValue&& value) {
    if (spill_keys_.capacity() == 0) {
      keys_[count_] = key;
      new (inline_values() + count_) PropertyValue(std::move(value));
    } else {
      spill_keys_.push_back(key);
      spill_values_.push_back(std::move(value));
    }
    ++count_;
  }
  size_t size() const { return count_; }
  // The value of the i-th entry added. REQUIRES: i < size().
  PropertyValue& value(size_t i) { return spill_keys_.capacity() == 0 ? inline_values()[i] : spill_values_[i]; }
  // REQUIRES: the keys added are distinct; called once.
  PropertyMap take() {
    PropertyMap map;
    if (spill_keys_.capacity() == 0) {
      map.assign_unique(keys_, inline_values(), count_);
    } else {
      map.assign_unique(spill_keys_.data(), spill_values_.data(), count_);
    }
    return map;
  }

 private:
  static constexpr size_t kInline = 8;
  PropertyValue* inline_values() { return std::launder(reinterpret_cast<PropertyValue*>(storage_)); }

  size_t count_ = 0;
  PropertyKey keys_[kInline];
  alignas(PropertyValue) unsigned char storage_[kInline * sizeof(PropertyValue)];
  std::vector<PropertyKey> spill_keys_;
  std::vector<PropertyValue> spill_values_;
};

}  // namespace kyv
