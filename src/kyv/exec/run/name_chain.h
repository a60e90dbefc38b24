// NameChain: the column names that a line of row layouts shares.
//
// A chain is a list of distinct names that only grows at its end. Each layout on
// it owns the first n names for its own n; a layout made by appending one name
// to the layout that ends the chain extends the chain in place, so neither the
// names nor their index are copied for it.
//
// Thread-safety: names are read without a lock (they never move once written,
// and a layout is handed to another thread only after its names were written);
// appending and the index of names take the chain's mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kyv {

class NameChain {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Up to this many names are searched one by one; more are found by the index.
  static constexpr size_t kScannedNames = 16;

  NameChain() = default;
  NameChain(const NameChain&) = delete;
  NameChain& operator=(const NameChain&) = delete;
  ~NameChain();

  // REQUIRES: i < size().
  const std::string& at(size_t i) const {
    const auto [chunk, offset] = place(i);
    return chunks_[chunk].load(std::memory_order_acquire)[offset];
  }
  size_t size() const { return size_.load(std::memory_order_acquire); }

  // Appends `name` when the chain holds exactly `expected` names (the appending
  // layout ends it); false, changing nothing, otherwise.
  // REQUIRES: `name` is not among the first `expected` names.
  bool append_at(size_t expected, std::string_view name);

  // The position of `name` among the first `limit` names, or npos.
  size_t find(std::string_view name, size_t limit) const;

 private:
  static constexpr size_t kFirstChunk = 16;  // chunk c holds kFirstChunk << c names
  static constexpr size_t kChunks = 40;

  static std::pair<size_t, size_t> place(size_t i) {
    const size_t b = i / kFirstChunk + 1;
    const size_t chunk = static_cast<size_t>(63 - __builtin_clzll(b));
    return {chunk, i - ((kFirstChunk << chunk) - kFirstChunk)};
  }

  std::array<std::atomic<std::string*>, kChunks> chunks_{};
  std::atomic<size_t> size_{0};
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string_view, size_t> index_;  // the first indexed_ names
  mutable size_t indexed_ = 0;
};

}  // namespace kyv
