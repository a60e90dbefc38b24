/*
 * Keeps per-node marks for one walk at a time. Ids below kDenseIds use a stamped array and a
 * bitmap of tested nodes, and larger ids share one hash table for both. A call to clear must come
 * between walks, since it advances the stamp and empties the table and bitmap.
 */
#include "kyv/exec/vector/scan/end_marks.h"

#include <algorithm>

#include "kyv/store/int_hash.h"

namespace kyv::vec {

void EndMarks::clear() {
  if (++walk_ == 0) {
    // The stamps wrapped: every old mark must go.
    std::fill(dense_.begin(), dense_.end(), Mark{});
    walk_ = 1;
  }
  // Once an eighth of the slots are in use, one sweep replaces the scattered writes.
  if (filled_.size() * 8 >= slots_.size()) {
    std::fill(slots_.begin(), slots_.end(), Slot{});
  } else {
    for (uint32_t at : filled_) slots_[at] = Slot{};
  }
  filled_.clear();
  if (tested_words_.size() * 16 >= tested_bits_.size()) {
    std::fill(tested_bits_.begin(), tested_bits_.end(), uint64_t{0});
  } else {
    for (uint32_t w : tested_words_) tested_bits_[w] = 0;
  }
  tested_words_.clear();
}

// The reference holds only until the next call that may grow the array or table.
EndMarks::Mark& EndMarks::mark(uint64_t node) {
  if (node >= kDenseIds) return sparse(node);
  // Growth leaves headroom: node 100 in an empty array gives 151 entries.
  if (node >= dense_.size()) dense_.resize(std::max<size_t>(node + 1 + node / 2, dense_.size() * 2));
  Mark& m = dense_[node];
  if (m.walk != walk_) m = Mark{walk_, kNone, 0, 0};
  return m;
}

EndMarks::Mark& EndMarks::sparse(uint64_t node) {
  if (slots_.empty()) slots_.resize(64);
  const uint64_t key = node + 1;
  const size_t mask = slots_.size() - 1;
  for (size_t at = mix_int_hash(key) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.key == key) return slot.mark;
    if (slot.key != 0) continue;
    // At most half the slots fill, so probing always meets an empty one: of 64 slots, the 33rd key
    // forces growth.
    if ((filled_.size() + 1) * 2 > slots_.size()) {
      grow();
      return sparse(node);
    }
    slot.key = key;
    filled_.push_back(static_cast<uint32_t>(at));
    return slot.mark;
  }
}

void EndMarks::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  // Rehashing moves the keys, so the noted positions are rebuilt.
  filled_.clear();
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == 0) continue;
    size_t at = mix_int_hash(slot.key) & mask;
    while (slots_[at].key != 0) at = (at + 1) & mask;
    slots_[at] = slot;
    filled_.push_back(static_cast<uint32_t>(at));
  }
}

bool EndMarks::tested_slow(uint64_t node) {
  if (node < kDenseIds) {
    // The bits grow as the marks do; the words of this walk keep their bits.
    const size_t words = std::max<size_t>((node + 1 + node / 2 + 63) / 64, tested_bits_.size() * 2);
    tested_bits_.resize(words, 0);
    // The bitmap now covers the node, so this call cannot come back here.
    return tested_before(node);
  }
  Mark& m = mark(node);
  const bool before = m.tested != 0;
  m.tested = 1;
  return before;
}

bool EndMarks::finished_within(uint64_t node, uint32_t depth) { return mark(node).finished <= depth; }

void EndMarks::finish(uint64_t node, uint32_t depth) {
  Mark& m = mark(node);
  if (depth < m.finished) m.finished = depth;
}

// The first call for a node wins; later ones leave its depth and branch unchanged.
bool EndMarks::reach(uint64_t node, uint32_t depth, uint32_t branch) {
  Mark& m = mark(node);
  if (m.finished != kNone) return false;
  m.finished = depth;
  m.branch = branch;
  return true;
}

}  // namespace kyv::vec
