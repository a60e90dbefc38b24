// OrderedMap<V>: string-keyed map that keeps insertion order.
//
// Inserting a present key replaces its value in place; erasing keeps the order of
// the others. Small maps are scanned; larger ones keep an open-addressing index of
// entry positions, hashed with a per-process random seed. With kInline > 0 the
// first kInline entries live in the map object itself (MapEntries; V must then
// be complete where the map type is used whole). With kInline > 0 the
// first kInline entries live in the map object itself (MapEntries; V must then
// be complete where the map type is used whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <type_traits>
#include <vector>

#include "kyv/value/map_entries.h"

namespace kyv {

uint64_t process_hash_seed();
uint64_t hash_text(std::string_view s);  // keyed with process_hash_seed()

template <typename V, size_t kInline = 0>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using Entries = std::conditional_t<kInline == 0, std::vector<Entry>, MapEntries<Entry, kInline>>;
  using iterator = decltype(std::declval<Entries&>().begin());
  using const_iterator = decltype(std::declval<const Entries&>().begin());

  OrderedMap() = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }
  void clear() {
    entries_.clear();
    slots_.clear();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  Entry& at_index(size_t i) { return entries_[i]; }
  const Entry& at_index(size_t i) const { return entries_[i]; }

  // Position of `key`, or npos.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t index_of(std::string_view key) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return npos;
    }
    size_t mask = slots_.size() - 1;
    for (size_t s = hash_text(key) & mask;; s = (s + 1) & mask) {
      uint32_t e = slots_[s];
      if (e == 0) return npos;
      if (entries_[e - 1].first == key) return e - 1;
    }
  }

  const V* find(std::string_view key) const {
    size_t i = index_of(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  V* find(std::string_view key) {
    size_t i = index_of(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  bool contains(std::string_view key) const { return index_of(key) != npos; }

  // Inserts or replaces; a replaced entry keeps its position. Returns true when new.
  bool insert(std::string key, V value) {
    size_t i = index_of(key);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!slots_.empty() || entries_.size() > kScanLimit) {
      if (slots_.size() < entries_.size() * 2) {
        rebuild();
      } else {
        place(entries_.size() - 1);
      }
    }
    return true;
  }

  // Removes `key`, keeping the order of the other entries. Returns true when found.
  bool erase(std::string_view key) {
    size_t i = index_of(key);
    if (i == npos) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!slots_.empty()) rebuild();
    return true;
  }

  // Appends without looking for the key; the caller guarantees it is new.
  void push_back_unique(std::string key, V value) {
    entries_.emplace_back(std::move(key), std::move(value));
    if (!slots_.empty() || entries_.size() > kScanLimit) {
      if (slots_.size() < entries_.size() * 2) rebuild(); else place(entries_.size() - 1);
    }
  }

  // Appends an entry of `key` and a default value, made in place, without looking
  // for the key (the caller guarantees it is new); returns the new value.
  V& emplace_back_unique(std::string_view key) {
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    if (!slots_.empty() || entries_.size() > kScanLimit) {
      if (slots_.size() < entries_.size() * 2) rebuild(); else place(entries_.size() - 1);
    }
    return entries_[entries_.size() - 1].second;
  }

 private:
  static constexpr size_t kScanLimit = 12;

  void rebuild() {
    slots_.clear();
    if (entries_.size() <= kScanLimit) return;
    size_t cap = 32;
    while (cap < entries_.size() * 3) cap <<= 1;
    slots_.assign(cap, 0);
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }
  void place(size_t i) {
    size_t mask = slots_.size() - 1;
    size_t s = hash_text(entries_[i].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }

  Entries entries_;
  std::vector<uint32_t> slots_;  // entry position + 1, 0 = empty
};

}  // namespace kyv
