// SlotList: one adjacency list of a StableGraph node, a compact growable array of
// entries in order of addition, the newest last. The list itself is one pointer
// (null while it is empty) to a block holding its capacity, size and live count
// before the entries. An entry is 12 bytes: the edge slot, the far node's slot and
// a small tag (the edge's type), so a walk that follows types and slots (a path
// search) reads the list alone; the ids of the edge and of the far node are read
// by slot from the graph.
//
// Removing an entry leaves a hole (edge slot kHole) so that the order of the
// others stays put; holes at the end are dropped at once and the others are
// squeezed out when they outnumber the live entries, which keeps removal
// amortised constant time and the order intact.
//
// The entries carry an ascending key from the oldest (the graph's edge ids,
// which grow with every addition), which the list does not store: the caller
// gives each live entry's key (key_of). A hole made by remove_key keeps the key
// of the entry it replaced (in the far and tag fields), so holes and live entries
// together stay in ascending key order and an entry is found by binary search,
// however many holes surround it: nobody needs to remember positions.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "kyv/value/cache_prefetch.h"

namespace kyv {

class SlotList {
 public:
  static constexpr uint32_t kHole = 0xFFFFFFFFu;
  struct Entry {
    uint32_t edge;  // kHole for a removed entry
    uint32_t far;   // the other endpoint's node slot
    uint32_t tag;   // the edge's tag
  };

  SlotList() = default;
  SlotList(const SlotList&) = delete;
  SlotList& operator=(const SlotList&) = delete;
  SlotList(SlotList&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  SlotList& operator=(SlotList&& o) noexcept {
    if (this != &o) {
      std::free(block_);
      block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
  }
  ~SlotList() { std::free(block_); }

  uint32_t live() const { return block_ ? block_->live : 0; }
  uint32_t size() const { return block_ ? block_->size : 0; }  // holes included
  const Entry& operator[](uint32_t i) const { return data()[i]; }

  // The newest live entry's edge slot (the list must not be empty; holes at the
  // end never stay).
  uint32_t newest() const { return data()[block_->size - 1].edge; }

  // Room for `extra` more entries after the last one without regrowing; the
  // block is made that large (and what the allocator rounds it up to).
  void reserve_more(uint32_t extra) {
    const uint64_t want = uint64_t{size()} + extra;
    if (want > capacity()) resize_block(want);
  }

  // Asks the processor to fetch what a push reads and writes: the block's head
  // and the place of the next entry (a hint; no effect on the list).
  [[gnu::always_inline]] void prefetch_end() const {
    if (!block_) return;
    prefetch_for_read(block_);
    prefetch_for_read(data() + block_->size);
  }

  // Appends and returns the entry's position.
  uint32_t push(uint32_t edge, uint32_t far, uint32_t tag = 0) {
    if (size() == capacity()) grow();
    Header& h = *block_;
    data()[h.size] = Entry{edge, far, tag};
    ++h.live;
    return h.size++;
  }

  // Changes the bits `mask` of the tag of the entry at `pos` to those of `tag`.
  void set_tag(uint32_t pos, uint32_t tag, uint32_t mask) {
    uint32_t& t = data()[pos].tag;
    t = (t & ~mask) | (tag & mask);
  }

  // The key a hole carries when its remover did not give one (remove): searches
  // step over such holes. No entry's key may be this.
  static constexpr uint64_t kNoKey = UINT64_MAX;
  // The key kept in a hole.
  static uint64_t hole_key(const Entry& x) { return uint64_t{x.tag} << 32 | x.far; }

  // Removes the entry at `pos`; the hole it leaves has no key. When holes are
  // squeezed out, moved(edge, new_pos) is called for every entry that changes
  // position.
  template <typename Moved>
  void remove(uint32_t pos, Moved&& moved) {
    remove_at(pos, kNoKey, moved);
  }
  // Removes the entry at `pos`, whose key is `key`: the hole it leaves keeps the
  // key, so that find and insert_keyed see past it.
  void remove_key(uint32_t pos, uint64_t key) {
    remove_at(pos, key, [](uint32_t, uint32_t) {});
  }

  // The position of the live entry of edge slot `edge`, whose key is `key`;
  // key_of(entry) gives a live entry's key. A list of a few entries is scanned
  // for the slot, a longer one searched by key (the newest entry is looked at
  // first). REQUIRES: the entry is in the list; every hole keeps its key.
  template <typename KeyOf>
  uint32_t find(uint32_t edge, uint64_t key, KeyOf&& key_of) const {
    const Entry* d = data();
    const uint32_t size = this->size();
    if (d[size - 1].edge == edge) return size - 1;
    uint32_t p = size <= kScanned ? 0 : lower_bound(key, key_of);
    while (p < size && d[p].edge != edge) ++p;
    return p;
  }

  // Puts an entry back into a list whose live entries run in ascending
  // key_of(edge) from the oldest, where its key belongs (no live entry may have
  // the same key): into a hole at that spot when there is one, else by moving
  // the newer entries up to the next hole (or past the end) by one place, or,
  // when there are many of them before that, up by as many places as there are
  // of them, leaving holes behind, so that entries put back in descending key
  // order cost amortised logarithmic time, not linear.
  // moved(edge, new_pos) is called for every entry that changes position. Returns
  // the new entry's position.
  template <typename KeyOf, typename Moved>
  uint32_t insert_ordered(uint32_t edge, uint32_t far, uint64_t key, KeyOf&& key_of, Moved&& moved,
                          uint32_t tag = 0) {
    return insert_at_key(Entry{edge, far, tag}, key, [&](const Entry& x) { return key_of(x.edge); }, moved);
  }
  // insert_ordered with the key of a live entry given by key_of(entry), and no
  // positions reported: a hole that keeps the entry's key (its place before a
  // remove_key) takes it back.
  template <typename KeyOf>
  uint32_t insert_keyed(uint32_t edge, uint32_t far, uint64_t key, KeyOf&& key_of, uint32_t tag = 0) {
    return insert_at_key(Entry{edge, far, tag}, key, key_of, [](uint32_t, uint32_t) {});
  }

  // Frees the storage (the list must hold no live entry).
  void release() {
    std::free(block_);
    block_ = nullptr;
  }

  // f(entry) for each live entry, newest first; f returns false to stop.
  template <typename F>
  bool for_each_entry_newest_first(F&& f) const {
    const Entry* d = data();
    for (uint32_t i = size(); i-- > 0;) {
      const Entry& e = d[i];
      if (e.edge != kHole && !f(e)) return false;
    }
    return true;
  }

 private:
  struct Header {
    uint32_t capacity;  // in entries
    uint32_t size;
    uint32_t live;
  };
  static_assert(sizeof(Entry) == 12 && alignof(Entry) == alignof(uint32_t));
  static_assert(sizeof(Header) == 12 && alignof(Header) == alignof(uint32_t));
  uint32_t capacity() const { return block_ ? block_->capacity : 0; }
  Entry* data() const { return block_ ? reinterpret_cast<Entry*>(block_ + 1) : nullptr; }

  // Grows by half (at least two entries), so a list carries at most a third of
  // its block as spare room.
  void grow() {
    const uint64_t cap = capacity();
    resize_block(cap < 4 ? cap + 2 : cap + cap / 2);
  }

  void resize_block(uint64_t cap) {
    if (cap > kHole) throw std::bad_alloc();
    const bool fresh = block_ == nullptr;
    void* p = std::realloc(block_, sizeof(Header) + cap * sizeof(Entry));
    if (!p) throw std::bad_alloc();
    block_ = static_cast<Header*>(p);
    if (fresh) block_->size = block_->live = 0;
    // The allocator's rounding is room too.
    const uint64_t usable = (malloc_usable_size(p) - sizeof(Header)) / sizeof(Entry);
    block_->capacity = static_cast<uint32_t>(std::min<uint64_t>(std::max(usable, cap), kHole));
  }

  // Lists this short are scanned for an edge slot rather than searched by key.
  static constexpr uint32_t kScanned = 16;
  // An entry put back moves at most this many newer entries up by one place;
  // past that it opens a gap (insert_at_key).
  static constexpr uint32_t kShifted = 32;

  // The first position whose entry (live, or a hole that keeps its key) has a
  // key not below `key`; holes without a key are stepped over.
  template <typename KeyOf>
  uint32_t lower_bound(uint64_t key, KeyOf&& key_of) const {
    const Entry* d = data();
    uint32_t lo = 0, hi = size();
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      uint32_t j = mid;
      uint64_t k = kNoKey;
      for (; j < hi; ++j) {
        const Entry& x = d[j];
        if (x.edge != kHole) {
          k = key_of(x);
          break;
        }
        k = hole_key(x);
        if (k != kNoKey) break;
      }
      if (j < hi && k < key) {
        lo = j + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  template <typename Moved>
  void remove_at(uint32_t pos, uint64_t key, Moved&& moved) {
    Header& h = *block_;
    Entry* d = data();
    d[pos] = Entry{kHole, static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)};
    --h.live;
    while (h.size > 0 && d[h.size - 1].edge == kHole) --h.size;
    if (h.live == 0) {
      release();
      return;
    }
    if (h.size >= 16 && h.size - h.live > h.live) {
      uint32_t w = 0;
      for (uint32_t r = 0; r < h.size; ++r) {
        if (d[r].edge == kHole) continue;
        if (w != r) {
          d[w] = d[r];
          moved(d[w].edge, w);
        }
        ++w;
      }
      h.size = w;
    }
  }

  template <typename KeyOf, typename Moved>
  uint32_t insert_at_key(const Entry& entry, uint64_t key, KeyOf&& key_of, Moved&& moved) {
    const uint32_t size = this->size();
    const uint32_t p = lower_bound(key, key_of);
    if (p < size && data()[p].edge == kHole) return fill(p, entry);
    if (p > 0 && data()[p - 1].edge == kHole) return fill(p - 1, entry);
    if (p == size) return push(entry.edge, entry.far, entry.tag);
    uint32_t h = p;
    while (h < size && h - p <= kShifted && data()[h].edge != kHole) ++h;
    if (h - p > kShifted) {
      // No hole near: open a gap of holes before the newer entries, as wide as
      // they are many, and take its last place. Entries put back one before
      // another (an undo of removals made oldest first) then fill the gap from
      // its end without moving anything.
      const uint32_t gap = size - p;
      const uint64_t prev = p == 0 ? 0 : key_of(data()[p - 1]);
      if (uint64_t{size} + gap > capacity()) resize_block(uint64_t{size} + gap);
      Entry* d = data();
      std::memmove(d + p + gap, d + p, (size - p) * sizeof(Entry));
      for (uint32_t i = p + gap; i < size + gap; ++i) moved(d[i].edge, i);
      // The gap's holes take the key before them, which keeps the keys in order.
      for (uint32_t i = p; i < p + gap; ++i)
        d[i] = Entry{kHole, static_cast<uint32_t>(prev), static_cast<uint32_t>(prev >> 32)};
      block_->size = size + gap;
      return fill(p + gap - 1, entry);
    }
    if (h == size) {
      if (size == capacity()) grow();
      ++block_->size;
    }
    Entry* d = data();
    for (uint32_t i = h; i > p; --i) {
      d[i] = d[i - 1];
      moved(d[i].edge, i);
    }
    return fill(p, entry);
  }

  uint32_t fill(uint32_t pos, const Entry& entry) {
    data()[pos] = entry;
    ++block_->live;
    return pos;
  }

  Header* block_ = nullptr;
};

}  // namespace kyv
