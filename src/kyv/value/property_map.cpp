/*
 * Stores a property map in one malloc block: a 32-bit count, the keys, the values and, above
 * kScanCapacity, an open-addressing index of entry positions. Capacity is not stored but derived
 * from the count, so a change of count that changes capacity_for must also move the entries to a
 * block of the new layout. Entries stay in insertion order, and the index is rebuilt whenever
 * positions shift or the block is laid out anew. Removing the last entry frees the block and
 * leaves block_ null.
 */
#include "kyv/value/property_map.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kyv {
namespace {

// Index slot of a key: a multiplicative hash, since keys are small dense numbers.
size_t index_home(PropertyKey key, size_t slots) {
  // Takes bits from the upper half of the product; the mask works only when slots is a power of
  // two.
  return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> 32) & (slots - 1);
}

}  // namespace

// Exact up to 4 entries, then the next power of two: 3 gives 3, 5 gives 8 and 9 gives 16.
size_t PropertyMap::capacity_for(size_t n) { return n <= 4 ? n : std::bit_ceil(n); }

PropertyMap::Layout PropertyMap::layout_for(size_t capacity) {
  Layout l;
  l.values = values_offset(capacity);
  l.index = l.values + sizeof(PropertyValue) * capacity;
  // Twice the capacity keeps at least half the slots empty, so a probe always meets a 0 and stops.
  // An indexed capacity of 16 has 32 slots, 128 bytes.
  l.index_slots = capacity > kScanCapacity ? capacity * 2 : 0;
  l.bytes = l.index + 4 * l.index_slots;
  return l;
}

void PropertyMap::release() {
  const size_t n = size();
  PropertyValue* v = values();
  for (size_t i = 0; i < n; ++i) v[i].~PropertyValue();
  std::free(block_);
  block_ = nullptr;
}

// Moves the entries to a block laid out for n, but writes the old count and leaves the index slots
// unset. The caller must add its entry, raise the count and rebuild the index before any lookup. A
// failed malloc throws before anything has changed.
void PropertyMap::reblock(size_t n) {
  const size_t count = size();
  const size_t capacity = capacity_for(n);
  const Layout l = layout_for(capacity);
  char* fresh = static_cast<char*>(std::malloc(l.bytes));
  if (fresh == nullptr) throw std::bad_alloc();
  *reinterpret_cast<uint32_t*>(fresh) = static_cast<uint32_t>(count);
  if (count != 0) {
    std::memcpy(fresh + 4, keys(), 4 * count);
    PropertyValue* from = values();
    auto* to = reinterpret_cast<PropertyValue*>(fresh + l.values);
    for (size_t i = 0; i < count; ++i) {
      new (to + i) PropertyValue(std::move(from[i]));
      from[i].~PropertyValue();
    }
  }
  std::free(block_);
  block_ = fresh;
}

PropertyMap::PropertyMap(const PropertyMap& o) {
  const size_t n = o.size();
  if (n == 0) return;
  const Layout l = layout_for(capacity_for(n));
  block_ = static_cast<char*>(std::malloc(l.bytes));
  if (block_ == nullptr) throw std::bad_alloc();
  std::memcpy(block_, o.block_, 4 + 4 * n);
  auto* to = reinterpret_cast<PropertyValue*>(block_ + l.values);
  const PropertyValue* from = o.values();
  for (size_t i = 0; i < n; ++i) new (to + i) PropertyValue(from[i]);
  // Equal counts give equal layouts, and slots hold positions rather than addresses, so the index
  // can be copied as bytes.
  if (l.index_slots != 0) std::memcpy(block_ + l.index, o.block_ + l.index, 4 * l.index_slots);
}

PropertyMap& PropertyMap::operator=(const PropertyMap& o) {
  if (this != &o) {
    // The copy is made first, so if it throws this map keeps its contents.
    PropertyMap copy(o);
    *this = std::move(copy);
  }
  return *this;
}

size_t PropertyMap::index_of(PropertyKey key) const {
  const size_t n = size();
  const size_t capacity = capacity_for(n);
  const PropertyKey* k = keys();
  if (capacity <= kScanCapacity) {
    for (size_t i = 0; i < n; ++i)
      if (k[i] == key) return i;
    return npos;
  }
  const size_t slots = capacity * 2;
  const uint32_t* index = index_slots(capacity);
  for (size_t s = index_home(key, slots);; s = (s + 1) & (slots - 1)) {
    const uint32_t e = index[s];
    if (e == 0) return npos;
    if (k[e - 1] == key) return e - 1;
  }
}

size_t PropertyMap::index_of(std::string_view name) const {
  if (block_ == nullptr) return npos;
  // Finds rather than interns, so asking for an unknown name does not grow the process-wide table.
  const PropertyKey key = find_property_key(name);
  return key == kNoPropertyKey ? npos : index_of(key);
}

// Capacity comes from the count, so the count must already include entry i.
void PropertyMap::index_entry(size_t i) {
  const size_t capacity = capacity_for(size());
  const size_t slots = capacity * 2;
  uint32_t* index = index_slots(capacity);
  size_t s = index_home(keys()[i], slots);
  while (index[s] != 0) s = (s + 1) & (slots - 1);
  // Stored as position + 1, since 0 marks an empty slot.
  index[s] = static_cast<uint32_t>(i + 1);
}

void PropertyMap::rebuild_index() {
  const size_t n = size();
  const size_t capacity = capacity_for(n);
  if (capacity <= kScanCapacity) return;
  std::memset(index_slots(capacity), 0, 4 * capacity * 2);
  for (size_t i = 0; i < n; ++i) index_entry(i);
}

void PropertyMap::push_back_unique(PropertyKey key, PropertyValue value) {
  const size_t n = size();
  // Going from 4 to 5 entries changes the capacity from 4 to 8 and needs a new block; going from 5
  // to 6 stays in place.
  const bool regrow = capacity_for(n + 1) != capacity_for(n);
  if (regrow) reblock(n + 1);
  // The block is laid out for n + 1 entries: write the entry, then count it.
  const Layout l = layout_for(capacity_for(n + 1));
  reinterpret_cast<PropertyKey*>(block_ + 4)[n] = key;
  new (reinterpret_cast<PropertyValue*>(block_ + l.values) + n) PropertyValue(std::move(value));
  *size_word() = static_cast<uint32_t>(n + 1);
  if (l.index_slots == 0) return;
  if (regrow) {
    rebuild_index();
  } else {
    index_entry(n);
  }
}

// A present key keeps its position and only its value is replaced.
bool PropertyMap::insert(PropertyKey key, PropertyValue value) {
  const size_t i = block_ == nullptr ? npos : index_of(key);
  if (i != npos) {
    values()[i] = std::move(value);
    return false;
  }
  push_back_unique(key, std::move(value));
  return true;
}

void PropertyMap::assign_unique(const PropertyKey* keys, PropertyValue* values, size_t n) {
  if (n == 0) {
    clear();
    return;
  }
  const Layout l = layout_for(capacity_for(n));
  // Allocated before clear, so a failed malloc leaves the old entries in place.
  char* fresh = static_cast<char*>(std::malloc(l.bytes));
  if (fresh == nullptr) throw std::bad_alloc();
  clear();
  block_ = fresh;
  *size_word() = static_cast<uint32_t>(n);
  std::memcpy(block_ + 4, keys, 4 * n);
  auto* to = reinterpret_cast<PropertyValue*>(block_ + l.values);
  for (size_t i = 0; i < n; ++i) new (to + i) PropertyValue(std::move(values[i]));
  rebuild_index();
}

std::optional<PropertyValue> PropertyMap::take(std::string_view name) {
  const size_t i = index_of(name);
  if (i == npos) return std::nullopt;
  const size_t n = size();
  // A map that shrinks to another layout gets its new block before anything
  // changes: when there is no room the map stays as it was.
  char* fresh = nullptr;
  // A single entry is left out because removing it frees the block instead. Going from 9 entries
  // to 8 halves the capacity from 16 to 8.
  const bool relayout = n > 1 && capacity_for(n - 1) != capacity_for(n);
  if (relayout) {
    fresh = static_cast<char*>(std::malloc(layout_for(capacity_for(n - 1)).bytes));
    if (fresh == nullptr) throw std::bad_alloc();
  }
  PropertyKey* k = keys();
  PropertyValue* v = values();
  std::optional<PropertyValue> out(std::move(v[i]));
  // Closes the gap in order, which leaves a moved-from value in the last place to be destroyed.
  for (size_t j = i + 1; j < n; ++j) {
    k[j - 1] = k[j];
    v[j - 1] = std::move(v[j]);
  }
  v[n - 1].~PropertyValue();
  if (n == 1) {
    std::free(block_);
    block_ = nullptr;
    return out;
  }
  if (relayout) {
    const Layout to = layout_for(capacity_for(n - 1));
    *reinterpret_cast<uint32_t*>(fresh) = static_cast<uint32_t>(n - 1);
    std::memcpy(fresh + 4, block_ + 4, 4 * (n - 1));
    auto* dst = reinterpret_cast<PropertyValue*>(fresh + to.values);
    for (size_t j = 0; j + 1 < n; ++j) {
      new (dst + j) PropertyValue(std::move(v[j]));
      v[j].~PropertyValue();
    }
    std::free(block_);
    block_ = fresh;
  } else {
    *size_word() = static_cast<uint32_t>(n - 1);
  }
  // Entries after the removed one have moved down a place, so their index slots are stale.
  rebuild_index();
  return out;
}

}  // namespace kyv
