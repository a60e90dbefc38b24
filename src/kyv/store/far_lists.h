// FarLists: where the relationships of every node's list lead, for searches
// that read nothing else of them (a breadth-first search of a neighbourhood,
// vector/scan/variable_hops). The far node ids of one direction's lists, of
// one set of types, are laid out one list after another by node id, 4 bytes
// an entry, in the order the store's walks hand the entries on: a search
// streams them instead of reaching a separate block per node.
//
// FarListsCache keeps the copies of one store. A copy is made for the next
// search once the searches since the store's last change have read, list by
// list, as many entries of those lists as the copy will hold (so the copy
// costs at most what those reads did), and is kept until the store's next
// change, when the store calls forget. A store whose largest node id does not fit in 4 bytes,
// or passes four times its number of nodes, keeps no copy; nor does one whose
// lists hold 2^32 entries or more.
//
// Memory: four bytes per list entry of a copied direction, and four bytes per
// node id up to the largest, held until the next change.
//
// Thread-safety: lists() and the reads of a copy may run on several threads
// at once over an unchanging store; forget runs alone, as every change does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kyv {

class GraphBackend;

class FarLists {
 public:
  // The far node ids of the list of node `id` (empty for an id the store did
  // not hold when the copy was made).
  std::span<const uint32_t> of(uint64_t id) const {
    if (id + 1 >= first_.size()) [[unlikely]]
      return {};
    return {far_.data() + first_[id], far_.data() + first_[id + 1]};
  }
  // The address of the bounds of node `id`'s list and of its first entry
  // (for a fetch ahead of the read).
  const uint32_t* bounds_at(uint64_t id) const { return id + 1 < first_.size() ? &first_[id] : nullptr; }
  const uint32_t* list_at(uint64_t id) const {
    return id + 1 < first_.size() ? far_.data() + first_[id] : nullptr;
  }

  // The copy of the lists of `store` in one direction of the types `types`
  // (any when empty); null when the store's ids or entries do not fit.
  static std::unique_ptr<FarLists> make(const GraphBackend& store, bool outgoing, std::span<const std::string> types);

  size_t memory_bytes() const { return (first_.capacity() + far_.capacity()) * sizeof(uint32_t); }

 private:
  std::vector<uint32_t> first_;  // per node id, and the end
  std::vector<uint32_t> far_;
};

class FarListsCache {
 public:
  ~FarListsCache();

  // The copy of the lists of `store` in one direction of the types `types`,
  // after noting that a search read `read` entries of those lists without it;
  // null while it is not made. Asked with `read` 0 (by a search about to
  // start), it is made once the searches since the last change have read as
  // many entries as the store holds relationships.
  const FarLists* lists(const GraphBackend& store, bool outgoing, std::span<const std::string> types,
                        uint64_t read) const;

  // Drops every copy and every count of reads.
  void forget() {
    if (!any_.load(std::memory_order_relaxed)) return;
    forget_all();
  }

  // Bytes held by the copies (for benchmarks and tests).
  size_t memory_bytes() const;

 private:
  struct Entry {
    bool outgoing = false;
    std::vector<std::string> types;
    uint64_t read = 0;                  // the entries the searches read without the copy
    bool tried = false;                 // a copy was made, or could not be
    std::unique_ptr<FarLists> lists;
  };
  void forget_all();

  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_;
  mutable std::atomic<bool> any_{false};
};

}  // namespace kyv
