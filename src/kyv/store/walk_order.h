// WalkOrder: one relationship key's values laid out in the order the adjacency
// walks (for_each_outgoing, for_each_incoming) hand the relationships on, so that
// a scan of the whole graph reads them one after the other instead of at the
// scattered slots where the relationships live.
//
// A store numbers the entries of its lists on request (number): the list of the
// node at walk place p (GraphBackend::node_walk_place) in one direction takes the
// places first(p) .. first(p) + length(p) - 1, one per entry of the list (holes
// included). From then until the store's next change, each relationship its walks
// of that direction hand on carries its place (PropertiesRef::walk_place), and
// read_carried_walk_order (property_column_read.h) reads a key for such handles
// from the key's values in place order: a copy made on the first read of the key
// from the store's columns, for a key whose column holds one scalar kind (booleans,
// integers or floats). A key of any other kind is read from the columns as before.
// Every change to the store drops the numbering and the copies (forget): a store
// calls it before each change to its relationships, their properties or its nodes.
//
// Memory: four bytes per node place and direction numbered, and eight bytes
// plus one bit per list entry and key copied, held until the next change (and
// the far lists' copies, store/far_lists.h).
//
// Thread-safety: number, values and the walks' reads may run on several threads
// at once over an unchanging store; forget runs alone, as every change does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kyv/store/far_lists.h"
#include "kyv/store/function_ref.h"
#include "kyv/store/property_column_read.h"
#include "kyv/value/property_key.h"

namespace kyv {

class GraphBackend;
class PropertyColumns;

class WalkOrder {
 public:
  // The place carried by a relationship that no numbered walk handed on.
  static constexpr uint32_t kNoPlace = 0xFFFFFFFFu;
  // Set in the places of the incoming lists.
  static constexpr uint32_t kIncoming = 0x80000000u;
  static constexpr uint32_t kPlaceMask = 0x7FFFFFFFu;

  // `store` walks the lists; `columns` holds the relationships' properties.
  // REQUIRES: both outlive this object.
  WalkOrder(const GraphBackend& store, const PropertyColumns& columns) : store_(store), columns_(columns) {}
  ~WalkOrder();
  WalkOrder(const WalkOrder&) = delete;
  WalkOrder& operator=(const WalkOrder&) = delete;

  // The place of the first entry of the list of the node at walk place
  // `node_place` in one direction (kIncoming set for the incoming lists), or
  // kNoPlace when that direction is not numbered or the node is newer than the
  // numbering.
  uint32_t first(bool outgoing, uint32_t node_place) const {
    const Numbering* n = numbering_[outgoing ? 0 : 1].load(std::memory_order_acquire);
    if (n == nullptr || node_place + 1 >= n->first.size()) [[unlikely]]
      return kNoPlace;
    return n->first[node_place] | (outgoing ? 0u : kIncoming);
  }

  // Numbers the lists of one direction when they are not numbered yet: the node
  // at walk place p < `places` has a list of `length(p)` entries (0 for a place
  // that holds no node). Leaves them unnumbered when the entries are too many
  // for the places (2^31).
  void number(bool outgoing, uint32_t places, FunctionRef<uint32_t(uint32_t)> length) const;

  // One key's values over the places of one direction.
  struct Values {
    enum class Kind : uint8_t { Bool, Int, Float };
    Kind kind;
    std::vector<uint64_t> words;    // the value at each place (bits of a double, an int64, 0/1)
    std::vector<uint64_t> present;  // a bit per place; empty when every place holds a value
    ColumnValue at(uint32_t place) const {
      ColumnValue v;
      if (!present.empty() && ((present[place >> 6] >> (place & 63)) & 1) == 0) return v;
      const uint64_t w = words[place];
      switch (kind) {
        case Kind::Bool: v.tag = ColumnValue::Tag::Bool, v.b = w != 0; break;
        case Kind::Int: v.tag = ColumnValue::Tag::Int, v.i = static_cast<int64_t>(w); break;
        case Kind::Float: v.tag = ColumnValue::Tag::Float, __builtin_memcpy(&v.d, &w, sizeof w); break;
      }
      return v;
    }
  };

  // The values of `key` over the places of one direction, copied on the first
  // call; nullptr when the direction is not numbered or the key's column holds
  // no single scalar kind.
  const Values* values(PropertyKey key, bool outgoing) const;

  // The copies of the lists' far ends (store/far_lists.h), dropped with the
  // numbering.
  const FarListsCache& far_lists() const { return far_lists_; }

  // Drops the numbering and every copy.
  void forget() {
    far_lists_.forget();
    if (numbering_[0].load(std::memory_order_relaxed) == nullptr &&
        numbering_[1].load(std::memory_order_relaxed) == nullptr && copies_.empty())
      return;
    forget_all();
  }

  // Bytes held by the numbering and the copies (for benchmarks and tests).
  size_t memory_bytes() const;

 private:
  struct Numbering {
    std::vector<uint32_t> first;  // per node place, and the end
  };
  struct Copy {
    PropertyKey key;
    bool outgoing;
    std::unique_ptr<Values> values;  // null: the key is not copied
  };
  void forget_all();

  const GraphBackend& store_;
  const PropertyColumns& columns_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<Numbering> numbered_[2];
  mutable std::atomic<const Numbering*> numbering_[2] = {nullptr, nullptr};
  mutable std::vector<Copy> copies_;
  FarListsCache far_lists_;
};

}  // namespace kyv
