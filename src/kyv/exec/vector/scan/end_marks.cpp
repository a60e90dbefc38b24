#include "kyv/exec/vector/scan/end_marks.h"

namespace kyv::vec {

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

void EndMarks::clear() {
  if (filled_.size() * 8 >= slots_.size()) {
    for (Slot& slot : slots_) slot = Slot{};
  } else {
    for (uint32_t at : filled_) slots_[at] = Slot{};
  }
  filled_.clear();
}

EndMarks::Slot* EndMarks::find(uint64_t node, bool make) {
  if (slots_.empty()) {
    if (!make) return nullptr;
    slots_.resize(64);
  }
  const uint64_t key = node + 1;
  const size_t mask = slots_.size() - 1;
  for (size_t at = mix(key) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.key == key) return &slot;
    if (slot.key != 0) continue;
    if (!make) return nullptr;
    if ((filled_.size() + 1) * 2 > slots_.size()) {
      grow();
      return find(node, true);
    }
    slot.key = key;
    filled_.push_back(static_cast<uint32_t>(at));
    return &slot;
  }
}

void EndMarks::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  filled_.clear();
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == 0) continue;
    size_t at = mix(slot.key) & mask;
    while (slots_[at].key != 0) at = (at + 1) & mask;
    slots_[at] = slot;
    filled_.push_back(static_cast<uint32_t>(at));
  }
}

bool EndMarks::tested_before(uint64_t node) {
  Slot* slot = find(node, true);
  const bool before = slot->tested;
  slot->tested = true;
  return before;
}

bool EndMarks::finished_within(uint64_t node, uint32_t depth) const {
  const Slot* slot = find(node);
  return slot != nullptr && slot->finished <= depth;
}

void EndMarks::finish(uint64_t node, uint32_t depth) {
  Slot* slot = find(node, true);
  if (depth < slot->finished) slot->finished = depth;
}

}  // namespace kyv::vec
