#include "kyv/exec/projection/hash_slots.h"

namespace kyv {

void HashSlots::insert(uint64_t hash, uint32_t number) {
  // At most half full, so every probe meets an empty slot soon.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s].number != npos) s = (s + 1) & mask;
  slots_[s] = Slot{hash, number};
  ++count_;
}

void HashSlots::grow() {
  // The larger table is filled before it replaces the old one, so running out of
  // memory leaves the index as it was.
  std::vector<Slot> fresh(slots_.empty() ? 16 : slots_.size() * 2);
  const size_t mask = fresh.size() - 1;
  for (const Slot& slot : slots_) {
    if (slot.number == npos) continue;
    size_t s = slot.hash & mask;
    while (fresh[s].number != npos) s = (s + 1) & mask;
    fresh[s] = slot;
  }
  slots_.swap(fresh);
}

}  // namespace kyv
