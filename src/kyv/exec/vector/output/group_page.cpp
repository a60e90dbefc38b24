/*
 * Lays the groups' rows end to end in one flat array, with the row being written just past the
 * kept ones. keep() makes that row permanent by adding its group; a dropped row stays as scratch
 * space that the next next_row() hands out again. So each keep() must follow its own next_row().
 */
#include "kyv/exec/vector/output/group_page.h"

#include <algorithm>
#include <utility>

namespace kyv::vec {

namespace {
// Rows kept past the bound before they are cut down to it.
constexpr size_t kSlack = 1024;
}  // namespace

GroupPage::GroupPage(const std::vector<OrderItem>* order, size_t columns, std::optional<size_t> bound,
                     size_t groups)
    : order_(order), columns_(columns), bound_(order != nullptr ? bound : std::nullopt) {
  const size_t rows = bound_ ? std::min(groups, 2 * *bound_ + kSlack) : groups;
  cells_.reserve((rows + 1) * columns);
  groups_.reserve(rows);
}

Value* GroupPage::next_row() {
  cells_.resize((groups_.size() + 1) * columns_);
  return row(groups_.size());
}

void GroupPage::keep(size_t group, std::vector<Value>& keys) {
  if (bound_ && (*bound_ == 0 || (threshold_ && compare_sort_keys(*order_, keys.data(), threshold_->data()) >= 0)))
    return;
  if (order_ != nullptr) keys_.push_row(keys);
  groups_.push_back(group);
  // With a bound of 10 the cut comes at 1044 kept rows and leaves 10, so one sort is spread over
  // at least 1034 further rows.
  if (bound_ && groups_.size() >= 2 * *bound_ + kSlack) prune();
}

void GroupPage::prune() {
  ++cuts_;
  const std::vector<size_t> first = sorted_positions(*order_, keys_, *bound_);
  std::vector<Value> cells;
  cells.reserve(cells_.capacity());
  std::vector<size_t> groups;
  groups.reserve(groups_.capacity());
  SortKeys keys;
  for (size_t at : first) {
    std::move(row(at), row(at) + columns_, std::back_inserter(cells));
    groups.push_back(groups_[at]);
    keys.push_row_of(keys_, at);
  }
  cells_ = std::move(cells);
  groups_ = std::move(groups);
  keys_ = std::move(keys);
  if (groups_.size() == *bound_) {
    const Value* last = keys_.row(*bound_ - 1);
    threshold_.emplace(last, last + order_->size());
  }
}

}  // namespace kyv::vec
