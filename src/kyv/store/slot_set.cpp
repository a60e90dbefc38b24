/*
 * Members live either in sorted_ or in bits_, and an empty bits_ is what marks the sorted form. An
 * insertion can switch to the bit map through to_bits; only erasing the last member switches back.
 */
#include "kyv/store/slot_set.h"

#include <algorithm>

namespace kyv {

bool SlotSet::contains(uint32_t pos) const {
  if (bits_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), pos);
  const size_t w = pos / 64;
  return w < bits_.size() && (bits_[w] >> (pos % 64) & 1) != 0;
}

bool SlotSet::insert(uint32_t pos) {
  if (bits_.empty()) {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), pos);
    if (it != sorted_.end() && *it == pos) return false;
    sorted_.insert(it, pos);
    ++size_;
    // size_ must be raised first, as worth_bits reads it: 64 members convert if the largest is at
    // most 8191 (128 words).
    if (worth_bits(sorted_.back())) to_bits();
    return true;
  }
  const size_t w = pos / 64;
  // Growing by at least half spares rising positions frequent reallocation: at 128 words, position
  // 8192 gives 192.
  if (w >= bits_.size()) bits_.resize(std::max(w + 1, bits_.size() + bits_.size() / 2), 0);
  const uint64_t bit = uint64_t{1} << (pos % 64);
  if ((bits_[w] & bit) != 0) return false;
  bits_[w] |= bit;
  ++size_;
  return true;
}

bool SlotSet::erase(uint32_t pos) {
  if (bits_.empty()) {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), pos);
    if (it == sorted_.end() || *it != pos) return false;
    sorted_.erase(it);
    --size_;
    return true;
  }
  const size_t w = pos / 64;
  const uint64_t bit = uint64_t{1} << (pos % 64);
  if (w >= bits_.size() || (bits_[w] & bit) == 0) return false;
  bits_[w] &= ~bit;
  // The swap leaves bits_ empty, so the next insert starts in sorted_ again.
  if (--size_ == 0) std::vector<uint64_t>().swap(bits_);
  return true;
}

std::vector<uint32_t> SlotSet::members() const {
  if (bits_.empty()) return sorted_;
  std::vector<uint32_t> out;
  out.reserve(size_);
  for_each([&](uint32_t pos) {
    out.push_back(pos);
    return true;
  });
  return out;
}

void SlotSet::to_bits() {
  // Needs a non-empty sorted_, whose last element is the largest position.
  bits_.assign(sorted_.back() / 64 + 1, 0);
  for (uint32_t pos : sorted_) bits_[pos / 64] |= uint64_t{1} << (pos % 64);
  std::vector<uint32_t>().swap(sorted_);
}

}  // namespace kyv
