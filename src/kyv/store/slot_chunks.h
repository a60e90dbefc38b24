// SlotChunks<T>: a growable array of slots kept in fixed-size chunks.
//
// Growing never moves the slots of full chunks and wastes at most one chunk, so a
// store with millions of records neither copies them on growth nor carries the
// up-to-double slack of a single vector. Only the first chunk grows like a vector
// (small stores stay small); every later chunk is allocated at its full size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

template <typename T>
class SlotChunks {
 public:
  static constexpr unsigned kShift = 12;
  static constexpr uint32_t kChunk = uint32_t{1} << kShift;
  static constexpr uint32_t kMask = kChunk - 1;

  uint32_t size() const { return size_; }
  T& operator[](uint32_t i) { return chunks_[i >> kShift][i & kMask]; }
  const T& operator[](uint32_t i) const { return chunks_[i >> kShift][i & kMask]; }

  // Appends a default-made slot and returns its index.
  uint32_t emplace_back() {
    if (chunks_.empty() || chunks_.back().size() == kChunk) {
      chunks_.emplace_back();
      if (chunks_.size() > 1) chunks_.back().reserve(kChunk);
    }
    chunks_.back().emplace_back();
    return size_++;
  }

  void reserve(size_t n) {
    if (n == 0) return;
    chunks_.reserve((n + kChunk - 1) / kChunk);
    if (chunks_.empty()) chunks_.emplace_back();
    if (chunks_.size() == 1) chunks_.front().reserve(n < kChunk ? n : kChunk);
  }

 private:
  std::vector<std::vector<T>> chunks_;
  uint32_t size_ = 0;
};

}  // namespace kyv
