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
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.number == npos) continue;
    size_t s = slot.hash & mask;
    while (slots_[s].number != npos) s = (s + 1) & mask;
    slots_[s] = slot;
  }
}

}  // namespace kyv
