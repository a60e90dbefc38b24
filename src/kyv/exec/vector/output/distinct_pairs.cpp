#include "kyv/exec/vector/output/distinct_pairs.h"

#include <algorithm>
#include <vector>
#include <bit>
#include <cstring>

namespace kyv::vec {

namespace {

// Sorts data[0, n) by the digits byte(x, b) < radix for b in [0, passes), the
// least significant first, using `spare` (room for n) as the other buffer; a
// digit all elements share takes no second pass. The result lies in `data`.
template <typename T, typename Digit>
void radix_sort(T* data, T* spare, size_t n, int passes, size_t radix, Digit byte) {
  T* from = data;
  T* to = spare;
  std::vector<size_t> at(radix);
  for (int b = 0; b < passes; ++b) {
    std::fill(at.begin(), at.end(), 0);
    for (size_t i = 0; i < n; ++i) ++at[byte(from[i], b)];
    if (at[byte(from[0], b)] == n) continue;
    size_t sum = 0;
    for (size_t& c : at) {
      const size_t count = c;
      c = sum;
      sum += count;
    }
    for (size_t i = 0; i < n; ++i) to[at[byte(from[i], b)]++] = from[i];
    std::swap(from, to);
  }
  if (from != data) std::memcpy(data, from, n * sizeof(T));
}

bool before(const DistinctPairs::Pair& a, const DistinctPairs::Pair& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}
bool same(const DistinctPairs::Pair& a, const DistinctPairs::Pair& b) { return a.high == b.high && a.low == b.low; }

}  // namespace

void DistinctPairs::settle() {
  // The pairs past `settled_` are sorted on their own, then merged with the
  // sorted pairs before them.
  Pair* tail = pairs_.data() + settled_;
  const size_t n = pairs_.size() - settled_;
  if (n > 1) {
    uint64_t high_bits = 0, low_bits = 0;
    for (size_t i = 0; i < n; ++i) high_bits |= tail[i].high, low_bits |= tail[i].low;
    const int low_width = std::bit_width(low_bits);
    const int width = std::bit_width(high_bits) + low_width;
    if (width <= 64) {
      // Most logs (ids, small numbers, a few groups) fit one word a pair: sorted
      // as words, half the bytes moved, in as few passes of up to 12 bits.
      words_.resize(n);
      spare_words_.resize(n);
      for (size_t i = 0; i < n; ++i)
        words_[i] = low_width == 64 ? tail[i].low : (tail[i].high << low_width) | tail[i].low;
      const int passes = std::max(1, (width + 11) / 12);
      const int digit = (width + passes - 1) / passes;
      radix_sort(words_.data(), spare_words_.data(), n, passes, size_t{1} << digit,
                 [digit](uint64_t w, int b) { return static_cast<size_t>((w >> (digit * b)) & ((1u << digit) - 1)); });
      const uint64_t low_mask = low_width == 64 ? ~uint64_t{0} : (uint64_t{1} << low_width) - 1;
      for (size_t i = 0; i < n; ++i) tail[i] = Pair{low_width == 64 ? 0 : words_[i] >> low_width, words_[i] & low_mask};
    } else {
      spare_.resize(n);
      const int high_bytes = (std::bit_width(high_bits) + 7) / 8;
      const int low_bytes = (low_width + 7) / 8;
      radix_sort(tail, spare_.data(), n, 8 + high_bytes, 256, [low_bytes](const Pair& p, int b) {
        if (b < 8) return b < low_bytes ? static_cast<size_t>((p.low >> (8 * b)) & 0xFF) : size_t{0};
        return static_cast<size_t>((p.high >> (8 * (b - 8))) & 0xFF);
      });
    }
  }
  if (settled_ > 0 && n > 0) {
    spare_.resize(pairs_.size());
    std::merge(pairs_.begin(), pairs_.begin() + static_cast<ptrdiff_t>(settled_),
               pairs_.begin() + static_cast<ptrdiff_t>(settled_), pairs_.end(), spare_.begin(), before);
    pairs_.swap(spare_);
  }
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end(), same), pairs_.end());
  settled_ = pairs_.size();
  bound_ = std::max(bound_, 2 * pairs_.size());
}

}  // namespace kyv::vec
