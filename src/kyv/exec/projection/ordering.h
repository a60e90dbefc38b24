// The order in which ORDER BY arranges records.
//
// Keys are compared item by item with the total order of values (Null after every
// other value), each item ascending or descending; records with equal keys keep
// the order in which they reached the sort.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/run/record.h"
#include "kyv/value/value.h"

namespace kyv {

struct OrderItem;

// "__sort_<index>__": the hidden column that carries the key of order item `index`.
std::string sort_column_name(size_t index);

// True when `a` must come before `b`, reading the keys from the hidden columns
// (a missing column counts as Null). A strict less-than for a stable sort.
bool compare_records_by_sort_keys(const std::vector<OrderItem>& order, const Record& a, const Record& b);

// -1 when the keys `a` (one per order item) come before the keys `b`, 1 when
// after, 0 when every key is tied.
int compare_sort_keys(const std::vector<OrderItem>& order, const Value* a, const Value* b);

// The ORDER BY keys of a list of records held apart from them: one key per order
// item for every record, all in one block.
class SortKeys {
 public:
  size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  // The keys of record `i`.
  const Value* row(size_t i) const { return keys_.data() + i * width_; }
  // Appends the keys of the next record.
  // REQUIRES: as many keys for every record.
  void push_row(std::vector<Value>& keys);
  // Moves the keys of record `from` to record `to`, to compact in place.
  void move_row(size_t from, size_t to);
  // Appends record `from` of `other`'s keys.
  void push_row_of(SortKeys& other, size_t from);
  void resize(size_t rows);

 private:
  size_t width_ = 0;
  size_t rows_ = 0;
  std::vector<Value> keys_;
};

// The positions of `keys` in sorted order, stable. With `bound`, only the first
// `bound` positions of that order are produced (a bounded heap instead of a full
// sort); they are the same as the first `bound` of the full order.
// REQUIRES: one key per order item for every record.
std::vector<size_t> sorted_positions(const std::vector<OrderItem>& order, const SortKeys& keys,
                                     std::optional<size_t> bound = std::nullopt);

}  // namespace kyv
