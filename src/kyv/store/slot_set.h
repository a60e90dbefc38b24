// SlotSet: a set of record positions that walks its members in ascending order,
// the order in which the records lie in memory. The label indexes use it, so a
// scan by label reads the nodes front to back.
//
// A small or sparse set is a sorted vector; once it holds many members densely
// enough it becomes a bit map over the positions (one bit each), where inserting
// and erasing cost a constant. Not thread-safe for changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

class SlotSet {
 public:
  using key_type = uint32_t;
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(uint32_t pos) const;
  // False (and no change) when already present.
  bool insert(uint32_t pos);
  // False when absent.
  bool erase(uint32_t pos);

  // f(pos) for every member in ascending order; f returns false to stop, and
  // then so does this walk.
  template <typename F>
  bool for_each(F&& f) const {
    if (bits_.empty()) {
      for (uint32_t pos : sorted_)
        if (!f(pos)) return false;
      return true;
    }
    for (size_t w = 0; w < bits_.size(); ++w) {
      for (uint64_t word = bits_[w]; word != 0; word &= word - 1) {
        const uint32_t pos = static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
        if (!f(pos)) return false;
      }
    }
    return true;
  }
  // f(base, word) for the members a word of 64 positions at a time, ascending:
  // bit i of `word` is position base + i (base a multiple of 64; words without
  // members left out). f returns false to stop, and then so does this walk.
  template <typename F>
  bool for_each_word(F&& f) const {
    if (bits_.empty()) {
      for (size_t i = 0; i < sorted_.size();) {
        const uint32_t base = sorted_[i] & ~uint32_t{63};
        uint64_t word = 0;
        for (; i < sorted_.size() && (sorted_[i] & ~uint32_t{63}) == base; ++i) word |= uint64_t{1} << (sorted_[i] & 63);
        if (!f(base, word)) return false;
      }
      return true;
    }
    for (size_t w = 0; w < bits_.size(); ++w)
      if (bits_[w] != 0 && !f(static_cast<uint32_t>(w * 64), bits_[w])) return false;
    return true;
  }
  // The members in ascending order.
  std::vector<uint32_t> members() const;
  // A member's place in the order of for_each (any increasing measure: the
  // position itself); npos when absent.
  size_t position(uint32_t pos) const { return contains(pos) ? pos : npos; }

 private:
  // Whether a bit map over positions up to `top` would cost little per member.
  bool worth_bits(uint32_t top) const { return size_ >= 64 && top / 64 + 1 <= size_ * 2; }
  void to_bits();

  std::vector<uint32_t> sorted_;  // while bits_ is empty
  std::vector<uint64_t> bits_;
  size_t size_ = 0;
};

}  // namespace kyv
