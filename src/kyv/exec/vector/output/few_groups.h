// FewGroups: the first groups of a grouping, found by comparing keys directly.
//
// Most groupings by a computed key or a small stored one (a band, a boolean, a
// decade, a city) make a handful of groups. While a grouping has no more than
// kMost groups, a row's key is compared with each of theirs in turn, which costs
// less than hashing it and probing the hash table; past kMost the table alone
// finds the groups. Keys are GroupTable's key parts (key_tables.h), and a text a
// part views must stay valid as long as the table's do. The groups held here
// need not be in the table: a grouping that never grows past kMost makes no
// table at all.
//
// Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kyv/exec/vector/output/key_tables.h"

namespace kyv::vec {

class FewGroups {
 public:
  static constexpr size_t kMost = 8;
  static constexpr size_t npos = static_cast<size_t>(-1);

  // REQUIRES: width >= 1.
  explicit FewGroups(size_t width) : width_(width) {}

  // True while every group made so far is held here.
  bool holds_all() const { return !full_; }

  // The group of `key` (`width` parts) among those held, or npos.
  size_t find(const KeyPart* key) const {
    for (size_t g = 0; g < groups_; ++g)
      if (std::equal(key, key + width_, &keys_[g * width_])) return g;
    return npos;
  }

  // The number of groups held, and the key of group `g` among them.
  size_t size() const { return groups_; }
  const KeyPart* key(size_t g) const { return &keys_[g * width_]; }
  // True while a new group can still be held.
  bool has_room() const { return !full_ && groups_ < kMost; }

  // Notes a new group `group` of `key`, the groups' next number; no longer
  // holds them all past kMost.
  void add(const KeyPart* key, size_t group) {
    if (full_ || group != groups_ || groups_ == kMost) {
      full_ = true;
      return;
    }
    keys_.insert(keys_.end(), key, key + width_);
    ++groups_;
  }

 private:
  size_t width_;
  size_t groups_ = 0;
  bool full_ = false;
  std::vector<KeyPart> keys_;  // width_ parts per group
};

}  // namespace kyv::vec
