// IdSlotMap: the slot of each live record, addressed by the record's id.
//
// Ids are handed out in ascending order from 1 and never reused, so the map is a
// dense array indexed by id: a lookup is one read, with no hashing or probing, and
// entering the next id appends. It costs four bytes for every id up to the
// highest entered one, deleted ids included. Kept in fixed-size chunks (see
// SlotChunks), so growing never copies the entries.
//
// Not thread-safe for writes; concurrent reads are fine.
#pragma once

#include <cstdint>

#include "kyv/store/slot_chunks.h"

namespace kyv {

class IdSlotMap {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The slot entered for `id`, or kNone.
  uint32_t find(uint64_t id) const {
    if (id == 0 || id > entries_.size()) return kNone;
    return entries_[static_cast<uint32_t>(id - 1)] - 1;
  }
  // Enters `slot` (not kNone) for `id` (not 0), replacing any earlier entry.
  void insert(uint64_t id, uint32_t slot) {
    while (entries_.size() < id) entries_.emplace_back();
    entries_[static_cast<uint32_t>(id - 1)] = slot + 1;
  }
  void erase(uint64_t id) {
    if (id != 0 && id <= entries_.size()) entries_[static_cast<uint32_t>(id - 1)] = 0;
  }
  // Room for ids up to `highest_id` without regrowing.
  void reserve(uint64_t highest_id) { entries_.reserve(highest_id); }

 private:
  SlotChunks<uint32_t> entries_;  // slot + 1; 0 for an id without a record
};

}  // namespace kyv
