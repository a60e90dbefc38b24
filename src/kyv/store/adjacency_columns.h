// AdjacencyColumns: adjacency entries read from a store a list at a time
// (GraphBackend::append_adjacent), by column: each entry's far node id, its
// relationship's id and the handle of its relationship's properties, in the
// order the store's walks hand them on. The buffers are kept from one read to
// the next, so that a scan over many lists allocates only while they grow.
//
// Not thread-safe: one reader's own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kyv/store/properties_ref.h"

namespace kyv {

class AdjacencyColumns {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // The entries the buffers have room for.
  size_t capacity() const { return capacity_; }

  const uint64_t* far() const { return far_.get(); }
  const uint64_t* rel_ids() const { return rel_ids_.get(); }
  const PropertiesRef* rel_properties() const { return rel_properties_.get(); }

  // Room for `n` entries past the current ones (set with put, then settled
  // with set_size).
  void reserve_more(size_t n) {
    if (size_ + n > capacity_) [[unlikely]]
      grow(size_ + n);
  }
  // Writes entry `at`. REQUIRES: at < size() + the room reserve_more made.
  void put(size_t at, uint64_t far, uint64_t rel_id, PropertiesRef rel_properties) {
    far_[at] = far;
    rel_ids_[at] = rel_id;
    rel_properties_[at] = rel_properties;
  }
  void set_size(size_t n) { size_ = n; }
  // Adds one entry at the end.
  void push_back(uint64_t far, uint64_t rel_id, PropertiesRef rel_properties) {
    reserve_more(1);
    put(size_++, far, rel_id, rel_properties);
  }

 private:
  [[gnu::noinline]] void grow(size_t wanted) {
    size_t larger = capacity_ == 0 ? 32 : capacity_ * 2;
    while (larger < wanted) larger *= 2;
    auto more_far = std::make_unique_for_overwrite<uint64_t[]>(larger);
    auto more_ids = std::make_unique_for_overwrite<uint64_t[]>(larger);
    std::unique_ptr<PropertiesRef[]> more_properties(new PropertiesRef[larger]);
    std::copy(far_.get(), far_.get() + size_, more_far.get());
    std::copy(rel_ids_.get(), rel_ids_.get() + size_, more_ids.get());
    std::copy(rel_properties_.get(), rel_properties_.get() + size_, more_properties.get());
    far_ = std::move(more_far);
    rel_ids_ = std::move(more_ids);
    rel_properties_ = std::move(more_properties);
    capacity_ = larger;
  }

  std::unique_ptr<uint64_t[]> far_;
  std::unique_ptr<uint64_t[]> rel_ids_;
  std::unique_ptr<PropertiesRef[]> rel_properties_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kyv
