// SlotList: one adjacency list of a StableGraph node, a compact growable array of
// entries in order of addition, the newest last. The list itself is one pointer
// (null while it is empty) to a block holding its capacity, size and live count
// before the entries. An entry is the edge slot, the far node's slot and a small
// tag (the edge's type), so a walk that follows types and slots (a path search)
// reads the list alone; the ids of the edge and of the far node are read by slot
// from the graph.
//
// Most lists hold edges of one tag: such a list keeps its entries as 8 bytes
// (edge, far) and the one tag in its head (the narrow layout). The first entry
// of another tag (pushed, put back, or given by set_tag) turns the list into 12
// bytes an entry with the tag in each (the wide layout), which it keeps until it
// is emptied. Entries are handed out by value; loops that read many of them take
// a View, which branches on the layout once (visit).
//
// Removing an entry leaves a hole (edge slot kHole) so that the order of the
// others stays put; holes at the end are dropped at once and the others are
// squeezed out when they outnumber the live entries, which keeps removal
// amortised constant time and the order intact.
//
// The entries carry an ascending key from the oldest (the graph's edge ids,
// which grow with every addition), which the list does not store: the caller
// gives each live entry's key (key_of). A hole made by remove_key keeps the key
// of the entry it replaced (in the far and tag fields; a narrow hole keeps a
// 32-bit key in its far field, a larger key makes the list wide), so holes and live entries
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

  // The entries of one layout (Wide: 12 bytes each, else 8 and the list's tag),
  // valid until the list changes.
  template <bool Wide>
  class View {
   public:
    static constexpr uint32_t kWords = Wide ? 3 : 2;
    View(const uint32_t* d, uint32_t size, uint32_t tag) : d_(d), size_(size), tag_(tag) {}
    uint32_t size() const { return size_; }
    uint32_t edge(uint32_t i) const { return d_[i * kWords]; }
    Entry operator[](uint32_t i) const {
      const uint32_t* w = d_ + i * kWords;
      if constexpr (Wide) {
        return Entry{w[0], w[1], w[2]};
      } else {
        return Entry{w[0], w[1], tag_};
      }
    }

   private:
    const uint32_t* d_;
    uint32_t size_;
    uint32_t tag_;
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
  // Whether the entries are 12 bytes each (the list has held two tags).
  bool wide() const { return block_ && block_->tag == kMixed; }
  Entry operator[](uint32_t i) const {
    return wide() ? view<true>()[i] : view<false>()[i];
  }

  // The one tag of a narrow list's entries (meaningless for a wide list, or an
  // empty one).
  uint32_t narrow_tag() const { return block_ ? block_->tag : 0; }

  // f(view) with the View of the list's layout; returns what f returns.
  template <typename F>
  decltype(auto) visit(F&& f) const {
    if (wide()) return f(view<true>());
    return f(view<false>());
  }

  // The newest live entry's edge slot (the list must not be empty; holes at the
  // end never stay).
  uint32_t newest() const { return words()[(block_->size - 1) * stride()]; }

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
    prefetch_for_read(words() + block_->size * stride());
  }

  // Appends and returns the entry's position.
  uint32_t push(uint32_t edge, uint32_t far, uint32_t tag = 0) {
    if (!block_) resize_block(2);
    if (!take_tag(tag)) widen();
    if (block_->size == block_->capacity) grow();
    Header& h = *block_;
    store(h.size, Entry{edge, far, tag});
    ++h.live;
    return h.size++;
  }

  // Changes the bits `mask` of the tag of the entry at `pos` to those of `tag`.
  void set_tag(uint32_t pos, uint32_t tag, uint32_t mask) {
    Header& h = *block_;
    if (h.tag != kMixed) {
      const uint32_t t = (h.tag & ~mask) | (tag & mask);
      if (t == h.tag) return;
      // The only live entry gives the list its tag (holes keep none).
      if (h.live == 1 && t != kMixed) {
        h.tag = t;
        return;
      }
      widen();
    }
    uint32_t& t = words()[pos * 3 + 2];
    t = (t & ~mask) | (tag & mask);
  }

  // The key a hole carries when its remover did not give one (remove): searches
  // step over such holes. No entry's key may be this.
  static constexpr uint64_t kNoKey = UINT64_MAX;
  // The key kept in a hole (as read from the list).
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
    return visit([&](auto v) {
      const uint32_t size = v.size();
      if (v.edge(size - 1) == edge) return size - 1;
      uint32_t p = size <= kScanned ? 0 : lower_bound(v, key, key_of);
      while (p < size && v.edge(p) != edge) ++p;
      return p;
    });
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
    return visit([&](auto v) {
      for (uint32_t i = v.size(); i-- > 0;) {
        if (v.edge(i) == kHole) continue;
        const Entry e = v[i];
        if (!f(e)) return false;
      }
      return true;
    });
  }

 private:
  // The head's tag of a wide list (an entry of this tag makes a list wide).
  static constexpr uint32_t kMixed = 0xFFFFFFFFu;
  // A narrow hole's far field when it keeps no key.
  static constexpr uint32_t kNarrowNoKey = 0xFFFFFFFFu;
  struct Header {
    uint32_t capacity;  // in entries of the list's layout
    uint32_t size;
    uint32_t live;
    uint32_t tag;  // the entries' tag, or kMixed
  };
  static_assert(sizeof(Entry) == 12 && alignof(Entry) == alignof(uint32_t));
  static_assert(sizeof(Header) == 16 && alignof(Header) == alignof(uint32_t));
  uint32_t capacity() const { return block_ ? block_->capacity : 0; }
  uint32_t stride() const { return wide() ? 3 : 2; }  // in words
  uint32_t* words() const { return block_ ? reinterpret_cast<uint32_t*>(block_ + 1) : nullptr; }
  template <bool Wide>
  View<Wide> view() const {
    return View<Wide>(words(), size(), block_ ? block_->tag : 0);
  }

  // Whether an entry of `tag` may be stored in the list's layout as it is; an
  // empty narrow list takes the tag as its own. REQUIRES: a block.
  bool take_tag(uint32_t tag) {
    Header& h = *block_;
    if (h.tag == kMixed || h.tag == tag) return true;
    if (h.size != 0 || tag == kMixed) return false;
    h.tag = tag;
    return true;
  }
  // Whether a hole of key `key` fits a narrow entry.
  static bool narrow_key(uint64_t key) { return key < kNarrowNoKey || key == kNoKey; }

  // Writes entry `x` at `pos` in the list's layout (a narrow list takes no tag:
  // a live entry has the list's, a hole's key must fit its far field).
  void store(uint32_t pos, const Entry& x) {
    if (wide()) {
      uint32_t* w = words() + pos * 3;
      w[0] = x.edge, w[1] = x.far, w[2] = x.tag;
    } else {
      uint32_t* w = words() + pos * 2;
      w[0] = x.edge, w[1] = x.far;
    }
  }
  // The entry a hole of key `key` is, as store writes it.
  static Entry hole(uint64_t key) {
    return Entry{kHole, static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)};
  }
  template <bool Wide>
  static uint64_t hole_key_at(const View<Wide>& v, uint32_t i) {
    const Entry x = v[i];
    if constexpr (Wide) {
      return hole_key(x);
    } else {
      return x.far == kNarrowNoKey ? kNoKey : uint64_t{x.far};
    }
  }

  // Turns a narrow list wide, keeping its entries, positions and capacity.
  void widen() {
    Header& old = *block_;
    if (old.tag == kMixed) return;
    const uint32_t tag = old.tag, size = old.size, cap = old.capacity;
    resize_bytes(uint64_t{cap} * 12);
    block_->tag = kMixed;
    block_->capacity = static_cast<uint32_t>(std::min<uint64_t>(
        (malloc_usable_size(block_) - sizeof(Header)) / 12, kHole));
    uint32_t* w = words();
    // From the newest down, so that no narrow entry is overwritten before it is read.
    for (uint32_t i = size; i-- > 0;) {
      const uint32_t edge = w[i * 2], far = w[i * 2 + 1];
      uint32_t t = tag;
      if (edge == kHole) t = far == kNarrowNoKey ? kNarrowNoKey : 0;
      w[i * 3] = edge, w[i * 3 + 1] = far, w[i * 3 + 2] = t;
    }
  }

  // Grows by half (at least two entries), so a list carries at most a third of
  // its block as spare room.
  void grow() {
    const uint64_t cap = capacity();
    resize_block(cap < 4 ? cap + 2 : cap + cap / 2);
  }

  // Makes room for `cap` entries of the list's layout (a new block is narrow and
  // empty, its tag taken by the first push).
  void resize_block(uint64_t cap) {
    if (cap > kHole) throw std::bad_alloc();
    const bool fresh = block_ == nullptr;
    const uint64_t entry = fresh ? 8 : stride() * 4;
    resize_bytes(cap * entry);
    if (fresh) {
      block_->size = block_->live = 0;
      block_->tag = 0;
    }
    // The allocator's rounding is room too.
    const uint64_t usable = (malloc_usable_size(block_) - sizeof(Header)) / entry;
    block_->capacity = static_cast<uint32_t>(std::min<uint64_t>(std::max(usable, cap), kHole));
  }
  void resize_bytes(uint64_t bytes) {
    void* p = std::realloc(block_, sizeof(Header) + bytes);
    if (!p) throw std::bad_alloc();
    block_ = static_cast<Header*>(p);
  }

  // Lists this short are scanned for an edge slot rather than searched by key.
  static constexpr uint32_t kScanned = 16;
  // An entry put back moves at most this many newer entries up by one place;
  // past that it opens a gap (insert_at_key).
  static constexpr uint32_t kShifted = 32;

  // The first position whose entry (live, or a hole that keeps its key) has a
  // key not below `key`; holes without a key are stepped over.
  template <bool Wide, typename KeyOf>
  static uint32_t lower_bound(const View<Wide>& v, uint64_t key, KeyOf&& key_of) {
    uint32_t lo = 0, hi = v.size();
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      uint32_t j = mid;
      uint64_t k = kNoKey;
      for (; j < hi; ++j) {
        if (v.edge(j) != kHole) {
          k = key_of(v[j]);
          break;
        }
        k = hole_key_at(v, j);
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
    if (!narrow_key(key)) widen();
    Header& h = *block_;
    store(pos, hole(key));
    --h.live;
    while (h.size > 0 && words()[(h.size - 1) * stride()] == kHole) --h.size;
    if (h.live == 0) {
      release();
      return;
    }
    if (h.size >= 16 && h.size - h.live > h.live) {
      const uint32_t s = stride();
      uint32_t* d = words();
      uint32_t w = 0;
      for (uint32_t r = 0; r < h.size; ++r) {
        if (d[r * s] == kHole) continue;
        if (w != r) {
          std::memcpy(d + w * s, d + r * s, s * sizeof(uint32_t));
          moved(d[w * s], w);
        }
        ++w;
      }
      h.size = w;
    }
  }

  template <typename KeyOf, typename Moved>
  uint32_t insert_at_key(const Entry& entry, uint64_t key, KeyOf&& key_of, Moved&& moved) {
    const uint32_t size = this->size();
    if (size == 0) return push(entry.edge, entry.far, entry.tag);
    if (!take_tag(entry.tag)) widen();
    const uint32_t p = visit([&](auto v) { return lower_bound(v, key, key_of); });
    if (p < size && operator[](p).edge == kHole) return fill(p, entry);
    if (p > 0 && operator[](p - 1).edge == kHole) return fill(p - 1, entry);
    if (p == size) return push(entry.edge, entry.far, entry.tag);
    uint32_t h = p;
    while (h < size && h - p <= kShifted && operator[](h).edge != kHole) ++h;
    if (h - p > kShifted) {
      // No hole near: open a gap of holes before the newer entries, as wide as
      // they are many, and take its last place. Entries put back one before
      // another (an undo of removals made oldest first) then fill the gap from
      // its end without moving anything.
      const uint32_t gap = size - p;
      const uint64_t prev = p == 0 ? 0 : key_of(operator[](p - 1));
      if (!narrow_key(prev)) widen();
      if (uint64_t{size} + gap > capacity()) resize_block(uint64_t{size} + gap);
      const uint32_t s = stride();
      uint32_t* d = words();
      std::memmove(d + (p + gap) * s, d + p * s, (size - p) * s * sizeof(uint32_t));
      for (uint32_t i = p + gap; i < size + gap; ++i) moved(d[i * s], i);
      // The gap's holes take the key before them, which keeps the keys in order.
      for (uint32_t i = p; i < p + gap; ++i) store(i, hole(prev));
      block_->size = size + gap;
      return fill(p + gap - 1, entry);
    }
    if (h == size) {
      if (size == capacity()) grow();
      ++block_->size;
    }
    const uint32_t s = stride();
    uint32_t* d = words();
    for (uint32_t i = h; i > p; --i) {
      std::memcpy(d + i * s, d + (i - 1) * s, s * sizeof(uint32_t));
      moved(d[i * s], i);
    }
    return fill(p, entry);
  }

  uint32_t fill(uint32_t pos, const Entry& entry) {
    store(pos, entry);
    ++block_->live;
    return pos;
  }

  Header* block_ = nullptr;
};

}  // namespace kyv
