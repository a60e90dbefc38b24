// Batch: the rows of the batched path, held as columns.
//
// The batched path walks a pattern of one chain and hands on its matches a batch
// at a time: for every element of the chain (the start node, then relationship
// and node of each hop) that a filter or an output reads, one column of ids and
// one of the stored properties (PropertiesRef). A selection lists the rows of a batch still in
// play, in row order.
//
// Past the pattern's elements a batch may hold slots bound before the chain
// (the items a WITH passed on): a node or relationship as an id column like the
// pattern's own, any other value as a column of values (`values[e]`).
//
// The properties are read in the store's own records or columns: a batch is valid
// until the next change to the store, and the batched path makes none.
//
// A run that reads properties by column (column_reads.h) marks the elements it
// reads that way in `by_column`: their properties are read from their ids through
// `reads`, and a scan leaves their property column unwritten where nothing else reads
// it (`maps_left`).
//
// Not thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "kyv/store/properties_ref.h"
#include "kyv/value/value.h"

namespace kyv {
namespace vec {

class ColumnReads;

// The start node and up to five hops: elements 0 (start), 2k + 1 (relationship
// of hop k) and 2k + 2 (node of hop k). The elements after those hold a pattern
// of several parts (PartsLayout) or what was bound before the chain: nodes always
// at even elements, relationships at odd ones, or a column of values.
inline constexpr size_t kMaxHops = 5;
inline constexpr size_t kMaxElements = 24;

// The id of an element that is null in its row (a variable of an OPTIONAL MATCH
// that found nothing); no node or relationship has it. Its properties are
// no_properties(), so every property of it reads as null.
inline constexpr uint64_t kNoEntity = ~uint64_t{0};
// No properties: those of a null element.
inline PropertiesRef no_properties() { return PropertiesRef(); }

// What a name-to-element lookup (CompiledValue::ElementOf) answers for a name
// bound to value slot `e`: kValueSlot + e, past every element, so that code that
// knows only entity elements refuses it.
inline constexpr int kValueSlot = 256;
inline constexpr bool is_value_slot(int element) {
  return element >= kValueSlot && element < kValueSlot + static_cast<int>(kMaxElements);
}

// Writes the elements marked in `marked` into `out`, ascending; returns their
// number. A set of marks is read eight at a time (a bool is one byte, 0 or 1),
// as every run of a plan does it for its batch and scans.
inline size_t marked_elements(const std::array<bool, kMaxElements>& marked, uint8_t* out) {
  static_assert(sizeof(bool) == 1 && kMaxElements % 8 == 0);
  size_t count = 0;
  for (size_t word = 0; word < kMaxElements / 8; ++word) {
    uint64_t bits;
    std::memcpy(&bits, marked.data() + 8 * word, 8);
    while (bits != 0) {
      out[count++] = static_cast<uint8_t>(8 * word + static_cast<size_t>(std::countr_zero(bits)) / 8);
      bits &= bits - 1;
    }
  }
  return count;
}

// One column of a batch: a pointer into the batch's storage, read as the array
// it points to. Left unset (not even null) in a column the batch does not hold,
// so that a batch costs nothing per element it leaves out.
template <typename T>
struct Column {
  T* data;
  T* get() const { return data; }
  T& operator[](size_t row) const { return data[row]; }
};

// The named path of each row of a batch, for a path over variable-length hops
// (vector/scan/id_paths.h): row r's path is ids[begin[r] .. begin[r] + length[r]),
// its start node, then the relationship and node of each step, in walk order.
struct PathColumn {
  std::vector<uint64_t> ids;
  std::vector<size_t> begin, length;
};

// Room for the columns of batches, kept per thread from one run to the next: a
// short run (a lookup and a hop or two, a few stages) would otherwise allocate
// and free the same blocks on every call. A few blocks of a bounded size are
// kept (column_room.cpp); the others are let go at once, the kept ones when the
// thread ends.
struct ColumnRoom {
  // `bytes` of room, a kept block of that size when there is one.
  static void* take(size_t bytes);
  // Gives back room that take(bytes) handed out.
  static void give(void* room, size_t bytes) noexcept;
};

// The property columns a WHERE read for a batch's rows (expression/compiled_value.h).
struct FreshColumns;

struct Batch {
  // The rows a batch holds before it is handed on. Its columns start with room for
  // kFirstCapacity rows and double as they fill, so that a run matching a few rows
  // (a lookup by key) makes small columns.
  static constexpr size_t kCapacity = 1024;
  static constexpr size_t kFirstCapacity = 16;

  // Sets up no column: a run makes the ones it reads (reserve).
  Batch() {}
  ~Batch() { release(); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  size_t size = 0;
  size_t capacity = 0;  // the rows the columns have room for
  // Columns of `capacity` rows, the first `size` of them written; only those of
  // the elements marked at reserve are set.
  std::array<Column<uint64_t>, kMaxElements> ids;
  std::array<Column<PropertiesRef>, kMaxElements> properties;
  std::array<Column<Value>, kMaxElements> values;  // value slots only
  // When set, the matches each row stands for (a counted last hop, see
  // vector/scan/counted_hops.h); without it every row is one match.
  std::unique_ptr<uint32_t[]> weights;
  // When set, the path of each row (a chain's path over variable-length hops).
  std::unique_ptr<PathColumn> path;
  // The run's readers by column; null when it reads every property from `properties`.
  ColumnReads* reads = nullptr;
  // The elements whose properties are read through `reads` (only when it is set).
  std::array<bool, kMaxElements> by_column{};
  // The elements whose property column the scan leaves unwritten (a subset of by_column).
  std::array<bool, kMaxElements> maps_left{};
  // The property columns the WHERE read for these rows, set by the caller that
  // hands the rows it kept straight to an output, for that call alone: the
  // output takes a column of the same property from there instead of reading it
  // again. Null otherwise.
  FreshColumns* fresh = nullptr;

  // The matches row `row` stands for.
  uint64_t weight(size_t row) const { return weights ? weights[row] : 1; }

  // Makes room for kFirstCapacity rows in the columns of the elements marked in
  // `used` (left unwritten: a short run writes only the rows it has).
  void reserve(const std::array<bool, kMaxElements>& used) {
    release();
    size = 0;
    capacity = kFirstCapacity;
    element_count_ = static_cast<uint8_t>(marked_elements(used, elements_.data()));
    place_entity_columns();
  }
  // As reserve, and value columns for the slots marked in `value_slots`.
  void reserve(const std::array<bool, kMaxElements>& used, const std::array<bool, kMaxElements>& value_slots) {
    reserve(used);
    for (size_t e = 0; e < kMaxElements; ++e) {
      if (!value_slots[e]) continue;
      value_slots_[value_count_++] = static_cast<uint8_t>(e);
      values[e].data = new Value[capacity];
    }
  }
  // The elements whose id and property columns are set, ascending: the first
  // element_count() of elements().
  const uint8_t* elements() const { return elements_.data(); }
  size_t element_count() const { return element_count_; }

  // True when the batch holds as many rows as its columns have room for.
  bool full() const { return size == capacity; }
  // Doubles the room of the columns, keeping their rows; false once they have
  // room for kCapacity rows (the batch is then to be handed on).
  bool grow() {
    if (capacity >= kCapacity) return false;
    const size_t larger = capacity * 2;
    std::array<uint64_t*, kMaxElements> old_ids;
    std::array<PropertiesRef*, kMaxElements> old_properties;
    for (size_t i = 0; i < element_count_; ++i) {
      old_ids[i] = ids[elements_[i]].data;
      old_properties[i] = properties[elements_[i]].data;
    }
    void* old_storage = storage_;
    const size_t old_bytes = storage_bytes_;
    if (weights) {
      std::unique_ptr<uint32_t[]> more_weights(new uint32_t[larger]);
      std::copy(weights.get(), weights.get() + size, more_weights.get());
      weights = std::move(more_weights);
    }
    capacity = larger;
    place_entity_columns();
    for (size_t i = 0; i < element_count_; ++i) {
      std::copy(old_ids[i], old_ids[i] + size, ids[elements_[i]].data);
      std::copy(old_properties[i], old_properties[i] + size, properties[elements_[i]].data);
    }
    free_storage(old_storage, old_bytes);
    for (size_t i = 0; i < value_count_; ++i) {
      Value*& column = values[value_slots_[i]].data;
      Value* more = new Value[larger];
      std::move(column, column + size, more);
      delete[] column;
      column = more;
    }
    return true;
  }

 private:
  // Points the id and property columns of the elements into one new block of
  // storage for `capacity` rows each: per element, the ids (a word a row), then
  // the properties (kRefWords a row).
  static constexpr size_t kRefWords = sizeof(PropertiesRef) / sizeof(uint64_t);
  static_assert(sizeof(PropertiesRef) == kRefWords * sizeof(uint64_t) &&
                alignof(PropertiesRef) <= alignof(uint64_t) && std::is_trivially_copyable_v<PropertiesRef> &&
                std::is_trivially_destructible_v<PropertiesRef>);
  // The first columns of a batch of one or two elements (a lookup's, a hop's)
  // fit in the batch itself: a short run allocates none.
  static constexpr size_t kWordsPerRow = 1 + kRefWords;
  static constexpr size_t kInPlaceWords = 2 * kFirstCapacity * kWordsPerRow;
  void place_entity_columns() {
    const size_t needed = element_count_ * capacity * kWordsPerRow;
    storage_bytes_ = 0;
    if (element_count_ == 0) {
      storage_ = nullptr;
    } else if (capacity == kFirstCapacity && needed <= kInPlaceWords) {
      storage_ = in_place_;  // grown columns never are: grow() copies from here
    } else {
      storage_bytes_ = needed * sizeof(uint64_t);
      storage_ = ColumnRoom::take(storage_bytes_);
    }
    auto* words = static_cast<uint64_t*>(storage_);
    for (size_t i = 0; i < element_count_; ++i) {
      uint64_t* block = words + kWordsPerRow * i * capacity;
      ids[elements_[i]].data = block;
      properties[elements_[i]].data = reinterpret_cast<PropertiesRef*>(block + capacity);
    }
  }
  void free_storage(void* storage, size_t bytes) {
    if (storage != in_place_ && storage != nullptr) ColumnRoom::give(storage, bytes);
  }
  void release() {
    free_storage(storage_, storage_bytes_);
    storage_ = nullptr;
    storage_bytes_ = 0;
    for (size_t i = 0; i < value_count_; ++i) delete[] values[value_slots_[i]].data;
    element_count_ = value_count_ = 0;
  }

  void* storage_ = nullptr;  // the id and property columns of every element
  size_t storage_bytes_ = 0;  // its size when allocated (not in place)
  uint64_t in_place_[kInPlaceWords];  // left unwritten until columns are placed in it
  std::array<uint8_t, kMaxElements> elements_;  // the first element_count_ are set
  std::array<uint8_t, kMaxElements> value_slots_;  // the first value_count_ are set
  uint8_t element_count_ = 0;
  uint8_t value_count_ = 0;
};

// Positions of the rows of a batch still in play, ascending.
using Selection = std::vector<uint16_t>;

// Every row of `batch`.
inline void select_all(const Batch& batch, Selection& selection) {
  selection.resize(batch.size);
  for (size_t i = 0; i < batch.size; ++i) selection[i] = static_cast<uint16_t>(i);
}

}  // namespace vec
}  // namespace kyv
