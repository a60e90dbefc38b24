// IdSlotMap: the slot of each live record, addressed by the record's id.
//
// Ids are handed out in ascending order from 1 and never reused; in a store that
// only grew, the record with id i sits in slot i - 1. Such an entry costs one bit:
// a bit per id says "this id's record is in slot id - 1". The other entries (ids
// whose record took a reused slot, or whatever a caller enters) sit in chunks of
// 4,096 ids made when the first such id of the range is entered and freed when
// the last one leaves. A lookup reads the id's bit and, only when that is clear
// and the id's chunk exists, one chunk entry: no hashing or probing. It costs one
// bit for every id up to the highest entered one, deleted ids included, plus 16
// KB for each chunk in use.
//
// Not thread-safe for writes; concurrent reads are fine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kyv/store/rising_run.h"
#include "kyv/value/cache_prefetch.h"

namespace kyv {

class IdSlotMap {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The slot entered for `id`, or kNone.
  uint32_t find(uint64_t id) const {
    if (id == 0) return kNone;
    const uint64_t i = id - 1;
    if (i < uint64_t{words_.size()} * 64) {
      if ((words_[i >> 6] >> (i & 63)) & 1) return static_cast<uint32_t>(i);
    } else {
      return kNone;
    }
    const uint64_t c = i >> kShift;
    if (c >= chunks_.size() || !chunks_[c]) return kNone;
    return chunks_[c]->slots[i & kMask] - 1;
  }
  // find(ids[i]) into out[i] for each i < n; the first i whose id has no entry,
  // or n (out[i] is then left unwritten from there). Ids that rise by one from
  // the first and all sit in slot id - 1, as a scan of a graph that only grew
  // hands them on, are told by their bits a word at a time.
  size_t find_each(const uint64_t* ids, size_t n, uint32_t* out) const {
    if (n == 0) return 0;
    const uint64_t first = ids[0];
    if (first != 0 && n < kNone && first - 1 <= uint64_t{kNone} - n && rises_by_one(ids, n) && own_slots(first - 1, n)) {
      fill_rising(out, n, static_cast<uint32_t>(first - 1));
      return n;
    }
    for (size_t i = 0; i < n; ++i) {
      out[i] = find(ids[i]);
      if (out[i] == kNone) return i;
    }
    return n;
  }
  // Bit i of the word: id 64 * w + i + 1 sits in slot 64 * w + i.
  uint64_t own_slots_word(size_t w) const { return w < words_.size() ? words_[w] : 0; }
  // Enters `slot` (not kNone) for `id` (not 0), replacing any earlier entry.
  void insert(uint64_t id, uint32_t slot) {
    const uint64_t i = id - 1;
    const uint64_t words = (i >> 6) + 1;
    if (words > words_.size()) words_.resize(words, 0);
    if (i == slot) {
      drop_other(i);
      words_[i >> 6] |= uint64_t{1} << (i & 63);
      return;
    }
    const uint64_t c = i >> kShift;
    if (c >= chunks_.size()) chunks_.resize(c + 1);
    if (!chunks_[c]) chunks_[c] = std::make_unique<Chunk>();
    uint32_t& entry = chunks_[c]->slots[i & kMask];
    if (entry == 0) ++chunks_[c]->used;
    entry = slot + 1;
    words_[i >> 6] &= ~(uint64_t{1} << (i & 63));
  }
  void erase(uint64_t id) {
    if (id == 0) return;
    const uint64_t i = id - 1;
    if (i >= uint64_t{words_.size()} * 64) return;
    words_[i >> 6] &= ~(uint64_t{1} << (i & 63));
    drop_other(i);
  }
  // Asks the processor to fetch the entry of `id` (a hint; no effect on the map).
  void prefetch(uint64_t id) const {
    if (id == 0) return;
    const uint64_t i = id - 1;
    if (i >= uint64_t{words_.size()} * 64) return;
    prefetch_for_read(&words_[i >> 6]);
    const uint64_t c = i >> kShift;
    if (c < chunks_.size() && chunks_[c]) prefetch_for_read(&chunks_[c]->slots[i & kMask]);
  }
  // Room for ids up to `highest_id` without regrowing.
  void reserve(uint64_t highest_id) { words_.reserve((highest_id + 63) / 64); }

 private:
  static constexpr unsigned kShift = 12;
  static constexpr uint32_t kChunk = uint32_t{1} << kShift;
  static constexpr uint32_t kMask = kChunk - 1;
  struct Chunk {
    uint32_t used = 0;              // entries other than 0
    uint32_t slots[kChunk] = {};    // slot + 1; 0 for none
  };

  // Whether every id of [first + 1, first + 1 + count) sits in slot id - 1.
  bool own_slots(uint64_t first, uint64_t count) const {
    const uint64_t end = first + count;
    if (end > uint64_t{words_.size()} * 64) return false;
    for (uint64_t i = first; i < end;) {
      const uint64_t w = i >> 6;
      const uint64_t to = std::min(end, (w + 1) * 64);
      const uint64_t span = to - i;
      const uint64_t mask = (span == 64 ? ~uint64_t{0} : ((uint64_t{1} << span) - 1)) << (i & 63);
      if ((words_[w] & mask) != mask) return false;
      i = to;
    }
    return true;
  }
  // Clears the chunk entry of id index `i`, freeing the chunk once it holds none.
  void drop_other(uint64_t i) {
    const uint64_t c = i >> kShift;
    if (c >= chunks_.size() || !chunks_[c]) return;
    uint32_t& entry = chunks_[c]->slots[i & kMask];
    if (entry == 0) return;
    entry = 0;
    if (--chunks_[c]->used == 0) chunks_[c].reset();
  }

  std::vector<uint64_t> words_;                // bit i: id i + 1 is in slot i
  std::vector<std::unique_ptr<Chunk>> chunks_;  // the other entries, by id / 4,096
};

}  // namespace kyv
