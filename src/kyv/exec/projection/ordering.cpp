#include "kyv/exec/projection/ordering.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "kyv/cypher/ast/query.h"
#include "kyv/value/value_order.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// -1 when the key of `a` for `item` puts a first, 1 when b first, 0 when tied.
int compare_key(const OrderItem& item, const Value& a, const Value& b) {
  Ordering o;
  // Two texts or two integers, the most common keys, compared at once (as
  // compare_values compares them).
  if (a.kind() == b.kind() && a.is(Value::Kind::String)) {
    const int c = std::string_view(a.as_string()).compare(b.as_string());
    o = c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
  } else if (a.kind() == b.kind() && a.is(Value::Kind::Integer)) {
    o = a.as_int() < b.as_int() ? Ordering::Less : a.as_int() > b.as_int() ? Ordering::Greater : Ordering::Equal;
  } else {
    o = compare_values(a, b);
  }
  if (o == Ordering::Equal) return 0;
  const bool a_less = o == Ordering::Less;
  const bool a_first = item.direction == SortDirection::Ascending ? a_less : !a_less;
  return a_first ? -1 : 1;
}

}  // namespace

std::string sort_column_name(size_t index) { return "__sort_" + std::to_string(index) + "__"; }

bool compare_records_by_sort_keys(const std::vector<OrderItem>& order, const Record& a, const Record& b) {
  static const Value null_value;
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string name = sort_column_name(i);
    const Value* x = record_get(a, name);
    const Value* y = record_get(b, name);
    const int c = compare_key(order[i], x ? *x : null_value, y ? *y : null_value);
    if (c != 0) return c < 0;
  }
  return false;
}

int compare_sort_keys(const std::vector<OrderItem>& order, const Value* a, const Value* b) {
  for (size_t i = 0; i < order.size(); ++i) {
    const int c = compare_key(order[i], a[i], b[i]);
    if (c != 0) return c;
  }
  return 0;
}

void SortKeys::push_row(std::vector<Value>& keys) {
  if (rows_ == 0) width_ = keys.size();
  for (Value& key : keys) keys_.push_back(std::move(key));
  ++rows_;
}

void SortKeys::move_row(size_t from, size_t to) {
  for (size_t k = 0; k < width_; ++k) keys_[to * width_ + k] = std::move(keys_[from * width_ + k]);
}

void SortKeys::push_row_of(SortKeys& other, size_t from) {
  if (rows_ == 0) width_ = other.width_;
  for (size_t k = 0; k < width_; ++k) keys_.push_back(std::move(other.keys_[from * width_ + k]));
  ++rows_;
}

void SortKeys::resize(size_t rows) {
  keys_.resize(rows * width_);
  rows_ = rows;
}

std::vector<size_t> sorted_positions(const std::vector<OrderItem>& order, const SortKeys& keys,
                                     std::optional<size_t> bound) {
  // Ties are broken by position, which makes the order total and the result
  // stable whichever algorithm produces it.
  auto before = [&](size_t x, size_t y) {
    poll_interrupt();
    const int c = compare_sort_keys(order, keys.row(x), keys.row(y));
    return c != 0 ? c < 0 : x < y;
  };
  const size_t n = keys.size();
  if (bound && *bound < n) {
    // Keep the `bound` best positions in a max-heap (the worst kept on top).
    std::vector<size_t> heap;
    heap.reserve(*bound + 1);
    for (size_t i = 0; i < n && *bound > 0; ++i) {
      if (heap.size() < *bound) {
        heap.push_back(i);
        std::push_heap(heap.begin(), heap.end(), before);
      } else if (before(i, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), before);
        heap.back() = i;
        std::push_heap(heap.begin(), heap.end(), before);
      }
    }
    std::sort(heap.begin(), heap.end(), before);
    return heap;
  }
  std::vector<size_t> positions(n);
  std::iota(positions.begin(), positions.end(), size_t{0});
  std::sort(positions.begin(), positions.end(), before);
  return positions;
}

}  // namespace kyv
