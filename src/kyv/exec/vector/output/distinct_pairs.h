// DistinctPairs: the distinct (group, value) pairs of a DISTINCT count, kept
// as a log rather than a hash table. A value is one word and a kind byte (an
// entity's id, or a key part whose second word is zero); each row appends its
// pair at the end (a pair equal to the one before is passed over), and the log
// is sorted and freed of repeats only when it outgrows its bound (the pairs
// added since the last time sorted, then merged), the bound then set to at
// least twice the pairs it still holds. At the end the log is sorted
// once more and each group's distinct pairs counted: sequential writes and a
// radix sort in place of a table looked up at random for every row. Pairs
// whose group and value fit one word together are sorted as that word.
//
// Only counts: the pairs are not seen in the order they first came.
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv::vec {

class DistinctPairs {
 public:
  // Notes `value` of kind `kind` met in `group`.
  // REQUIRES: group < 2^56.
  void add(uint64_t group, uint8_t kind, uint64_t value) {
    const Pair p{(group << 8) | kind, value};
    if (!pairs_.empty() && pairs_.back().high == p.high && pairs_.back().low == p.low) return;
    pairs_.push_back(p);
    if (pairs_.size() >= bound_) settle();
  }

  bool empty() const { return pairs_.empty(); }

  // Calls count(group, n) for each group with n > 0 distinct pairs, groups in
  // ascending order; the log is left settled.
  template <typename Count>
  void count_groups(Count&& count) {
    settle();
    size_t i = 0;
    while (i < pairs_.size()) {
      const uint64_t group = pairs_[i].high >> 8;
      size_t j = i + 1;
      while (j < pairs_.size() && (pairs_[j].high >> 8) == group) ++j;
      count(group, static_cast<int64_t>(j - i));
      i = j;
    }
  }

  struct Pair {
    uint64_t high;  // group << 8 | kind
    uint64_t low;   // the value
  };

 private:
  // Sorts the log by (high, low) and drops its repeats.
  void settle();

  std::vector<Pair> pairs_;
  size_t settled_ = 0;       // pairs_[0, settled_) sorted, without repeats
  std::vector<Pair> spare_;  // the radix sort's other buffer
  std::vector<uint64_t> words_, spare_words_;  // the pairs packed into words to sort
  size_t bound_ = size_t{1} << 18;
};

}  // namespace kyv::vec
