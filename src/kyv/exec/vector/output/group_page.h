// GroupPage: the rows of a grouped output's groups on their way to a sorted
// page. Each group's row (its columns, then its ORDER BY keys) is offered once,
// in group order; under a bound (SKIP + LIMIT fewer than the groups) only the
// rows that may still reach the page are kept: once the kept rows outgrow the
// bound they are cut down to the bound's first rows in order, and a later row
// not strictly before the last of those is dropped (ties go to the earlier
// group, as the stable sort orders them). The rows kept are then paged exactly
// as the whole list would be.
//
// Not thread-safe: one output's own.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "kyv/exec/projection/ordering.h"
#include "kyv/value/value.h"

namespace kyv::vec {

class GroupPage {
 public:
  // `order` null: no ORDER BY (every row kept, none compared). `bound`: the
  // rows that can leave (SKIP + LIMIT) when fewer than `groups`.
  // REQUIRES: `order` outlives the page.
  GroupPage(const std::vector<OrderItem>* order, size_t columns, std::optional<size_t> bound, size_t groups);

  // The row of the next group, `columns` values to write.
  Value* next_row();
  // Keeps the row written into next_row() for `group` under the ORDER BY keys
  // `keys` (taken), unless it can no longer reach the page.
  void keep(size_t group, std::vector<Value>& keys);

  // The keys of the last row of a full bound, which a row must come before to
  // be kept; null while the bound is not full.
  const Value* threshold() const { return threshold_ ? threshold_->data() : nullptr; }
  // How many times the kept rows were cut down (the threshold changes only then).
  size_t cuts() const { return cuts_; }

  size_t size() const { return groups_.size(); }
  const SortKeys& keys() const { return keys_; }
  // The row at `at` and the group it came from.
  Value* row(size_t at) { return cells_.data() + at * columns_; }
  size_t group(size_t at) const { return groups_[at]; }

 private:
  // Keeps the first bound_ rows of the order, in that order.
  void prune();

  const std::vector<OrderItem>* order_;
  size_t columns_;
  std::optional<size_t> bound_;
  std::vector<Value> cells_;   // columns_ a kept row, then the row being written
  std::vector<size_t> groups_;
  SortKeys keys_;
  // The keys of the last row of a full bound: a row must come before it.
  std::optional<std::vector<Value>> threshold_;
  size_t cuts_ = 0;
};

}  // namespace kyv::vec
