/*
 * Lays the far node ids of one direction's lists end to end in one array, and decides when such a
 * copy is worth building. In the copy, the list of node id runs from first_[id] up to first_[id +
 * 1] in far_. The cache keeps one entry per direction and type list, adds up the reads reported to
 * it, and builds on a request with read 0 once the sum reaches the store's edge count. Its entries
 * change only under the mutex, and forget_all destroys the copies, so a pointer from lists() must
 * not be kept across it.
 */
#include "kyv/store/far_lists.h"

#include <algorithm>

#include "kyv/store/adjacency_columns.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

std::unique_ptr<FarLists> FarLists::make(const GraphBackend& store, bool outgoing, std::span<const std::string> types) {
  uint64_t largest = 0;
  uint64_t nodes = 0;
  store.for_each_node([&](const NodeView& node) {
    largest = std::max(largest, node.id());
    ++nodes;
    return true;
  });
  // The second test keeps sparse ids from wasting offsets: 10 nodes allow a largest id of 104, and
  // 105 gives null.
  if (largest >= UINT32_MAX || largest > 4 * nodes + 64) return nullptr;
  auto lists = std::make_unique<FarLists>();
  lists->first_.reserve(largest + 2);
  lists->far_.reserve(std::min<uint64_t>(store.edge_count(), UINT32_MAX));
  AdjacencyColumns columns;
  // Every id up to the largest, in order: an id the store does not hold has
  // an empty list.
  for (uint64_t id = 0; id <= largest; ++id) {
    lists->first_.push_back(static_cast<uint32_t>(lists->far_.size()));
    columns.clear();
    store.append_adjacent(id, outgoing, types, false, columns);
    // Tested before appending, so that the offsets pushed later fit in 32 bits.
    if (lists->far_.size() + columns.size() >= UINT32_MAX) return nullptr;
    const uint64_t* far = columns.far();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (far[i] >= UINT32_MAX) return nullptr;
      lists->far_.push_back(static_cast<uint32_t>(far[i]));
    }
  }
  // The end of the last list, without which the largest id would have no upper bound.
  lists->first_.push_back(static_cast<uint32_t>(lists->far_.size()));
  lists->far_.shrink_to_fit();
  return lists;
}

FarListsCache::~FarListsCache() = default;

const FarLists* FarListsCache::lists(const GraphBackend& store, bool outgoing, std::span<const std::string> types,
                                     uint64_t read) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = nullptr;
  // Types are compared in order, so the same set listed differently gets an entry of its own.
  for (Entry& e : entries_)
    if (e.outgoing == outgoing && std::equal(e.types.begin(), e.types.end(), types.begin(), types.end())) entry = &e;
  if (entry == nullptr) {
    if (read == 0) return nullptr;
    entry = &entries_.emplace_back();
    entry->outgoing = outgoing;
    entry->types.assign(types.begin(), types.end());
    any_.store(true, std::memory_order_relaxed);
  }
  if (entry->tried) return entry->lists.get();
  entry->read += read;
  // Made for a search about to start, so that one made is read at least once
  // before a change can drop it.
  if (read != 0 || entry->read < std::max<uint64_t>(store.edge_count(), 1)) return nullptr;
  // Also stays set when make returns null, so an unsuitable store is not scanned again before the
  // next forget_all.
  entry->tried = true;
  entry->lists = FarLists::make(store, outgoing, types);
  return entry->lists.get();
}

void FarListsCache::forget_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  any_.store(false, std::memory_order_relaxed);
}

size_t FarListsCache::memory_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  for (const Entry& e : entries_)
    if (e.lists != nullptr) bytes += e.lists->memory_bytes();
  return bytes;
}

}  // namespace kyv
