/*
 * Appends names to chunks that stay in place once allocated, with writers serialized by a mutex,
 * and finds a name by scanning when the limit is small or through an index extended on demand.
 */
#include "kyv/exec/run/name_chain.h"

namespace kyv {

NameChain::~NameChain() {
  for (auto& chunk : chunks_) delete[] chunk.load(std::memory_order_relaxed);
}

bool NameChain::append_at(size_t expected, std::string_view name) {
  std::lock_guard lock(mutex_);
  const size_t n = size_.load(std::memory_order_relaxed);
  // If two callers both expect 3, the first makes the size 4 and the second gets false.
  if (n != expected) return false;
  const auto [chunk, offset] = place(n);
  std::string* names = chunks_[chunk].load(std::memory_order_relaxed);
  if (names == nullptr) {
    names = new std::string[kFirstChunk << chunk];
    chunks_[chunk].store(names, std::memory_order_release);
  }
  names[offset] = std::string(name);
  // Stored after the string is written, so the new size never announces an unfinished name.
  size_.store(n + 1, std::memory_order_release);
  return true;
}

size_t NameChain::find(std::string_view name, size_t limit) const {
  if (limit <= kScannedNames) {
    for (size_t i = 0; i < limit; ++i)
      if (at(i) == name) return i;
    return npos;
  }
  std::lock_guard lock(mutex_);
  for (const size_t n = size_.load(std::memory_order_relaxed); indexed_ < n; ++indexed_)
    index_.emplace(at(indexed_), indexed_);
  auto it = index_.find(name);
  return it == index_.end() || it->second >= limit ? npos : it->second;
}

}  // namespace kyv
