// LabelSet: the labels of a stored node — a set of strings without duplicates.
//
// Labels are kept as their numbers in the process-wide label table
// (InternedNames::labels), so every label a set ever holds stays in that table.
// The set is one word: empty, up to two numbers in the word itself, or a pointer
// to a heap block for more. Iteration gives the labels' texts in the order in
// which they were added (an order that the same unchanged set always repeats).
//
// Thread-safety: const member functions may run on several threads at once; a
// change needs exclusive access.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/value/interned_names.h"

namespace kyv {

class LabelSet {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    const_iterator(const LabelSet* set, size_t i) : set_(set), i_(i) {}
    reference operator*() const { return InternedNames::labels().name(set_->number_at(i_)); }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const LabelSet* set_ = nullptr;
    size_t i_ = 0;
  };

  LabelSet() = default;
  // Repeats collapse to one member (the first occurrence keeps its place).
  explicit LabelSet(const std::vector<std::string>& labels);
  LabelSet(const LabelSet& o);
  LabelSet& operator=(const LabelSet& o);
  LabelSet(LabelSet&& o) noexcept : word_(std::exchange(o.word_, 0)) {}
  LabelSet& operator=(LabelSet&& o) noexcept {
    if (this != &o) {
      release();
      word_ = std::exchange(o.word_, 0);
    }
    return *this;
  }
  ~LabelSet() { release(); }

  size_t size() const;
  bool empty() const { return word_ == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  // The label table's number of the member at position `i` (REQUIRES: i < size()).
  uint32_t number_at(size_t i) const;

  bool contains(std::string_view label) const;
  bool contains_number(uint32_t number) const {
    // One or two members in the word (most nodes): compared there, inline.
    if (is_inline()) {
      const uint64_t wanted = uint64_t{number} + 1;
      return ((word_ & 0xFFFFFFFFu) >> 1) == wanted || (word_ >> 32) == wanted;
    }
    return word_ != 0 && block_contains(number);
  }
  // Adds `label`; false (and no change) when already present.
  bool insert(std::string_view label) { return insert_number(InternedNames::labels().intern(label)); }
  bool insert_number(uint32_t number);
  // Removes `label`; false when it was not present.
  bool erase(std::string_view label);
  // Removes the label numbered `number` in place (no allocation): its position
  // among the members before, or npos when it was not present.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t erase_number(uint32_t number);

  // Same members, whatever their order.
  friend bool operator==(const LabelSet& a, const LabelSet& b);

 private:
  // word_ is 0 for the empty set; with bit 0 set it holds up to two numbers
  // (bits 1-31: first + 1, bits 32-63: second + 1 or 0); otherwise it points at
  // a malloc'd block: count, capacity, then the numbers.
  static constexpr uint32_t kInlineLimit = 0x7FFFFFFEu;  // largest number kept in the word
  bool is_inline() const { return (word_ & 1) != 0; }
  uint32_t* block() const { return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(word_)); }
  void release();
  // Whether the block holds `number`. REQUIRES: the members are in a block.
  bool block_contains(uint32_t number) const;
  // Sets the members to numbers[0..n) (distinct).
  void assign(const uint32_t* numbers, size_t n);

  uint64_t word_ = 0;
};

}  // namespace kyv
