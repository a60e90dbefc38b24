// HashSlots: an open-addressing index from a 64-bit hash to the number of an
// entry that the caller keeps elsewhere (a group, a value of a set), so the keys
// themselves are stored once, in the caller's own flat arrays, and a lookup needs
// no key object of its own.
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

class HashSlots {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  // The number of the entry with hash `hash` for which `same(number)` holds, or npos.
  template <typename Same>
  uint32_t find(uint64_t hash, Same&& same) const {
    if (slots_.empty()) return npos;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.number == npos) return npos;
      if (slot.hash == hash && same(slot.number)) return slot.number;
    }
  }

  // REQUIRES: no entry equal to `number`'s is present; number != npos.
  void insert(uint64_t hash, uint32_t number);

  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t number = npos;  // npos: empty
  };
  void grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace kyv
