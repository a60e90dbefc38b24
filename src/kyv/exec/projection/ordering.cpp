#include "kyv/exec/projection/ordering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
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

// A row's first key as the typed sort reads it: its class (0 a value of the
// column's one kind, 1 NaN, 2 null: the order compare_values gives them) and
// the value.
template <class V>
struct TypedFirstKey {
  V value;
  uint32_t position;
  uint8_t group;
};

// The first key of every row as a V when each is null or of kind `kind` (a
// float NaN in a group of its own); false otherwise.
template <class V>
bool read_first_keys(const SortKeys& keys, Value::Kind kind, std::vector<TypedFirstKey<V>>& out) {
  const size_t n = keys.size();
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Value& v = keys.row(i)[0];
    TypedFirstKey<V>& k = out[i];
    k.position = static_cast<uint32_t>(i);
    if (v.is_null()) {
      k.group = 2, k.value = V{};
      continue;
    }
    if (v.kind() != kind) return false;
    if constexpr (std::is_same_v<V, int64_t>) {
      k.group = 0, k.value = v.as_int();
    } else if constexpr (std::is_same_v<V, double>) {
      const double d = v.as_float();
      k.group = std::isnan(d) ? 1 : 0, k.value = std::isnan(d) ? 0.0 : d;
    } else {
      k.group = 0, k.value = std::string_view(v.as_string());
    }
  }
  return true;
}

// The stable sort of the rows by their keys, the first read as a V.
template <class V>
std::vector<size_t> sort_by_typed_first_key(const std::vector<OrderItem>& order, const SortKeys& keys,
                                            std::vector<TypedFirstKey<V>>& rows) {
  const bool ascending = order[0].direction == SortDirection::Ascending;
  size_t compared = 0;
  auto before = [&](const TypedFirstKey<V>& x, const TypedFirstKey<V>& y) {
    if ((++compared & 1023) == 0) poll_interrupt();
    if (x.group != y.group) return ascending ? x.group < y.group : x.group > y.group;
    if (x.value < y.value) return ascending;
    if (y.value < x.value) return !ascending;
    for (size_t i = 1; i < order.size(); ++i) {
      const int c = compare_key(order[i], keys.row(x.position)[i], keys.row(y.position)[i]);
      if (c != 0) return c < 0;
    }
    return x.position < y.position;
  };
  std::sort(rows.begin(), rows.end(), before);
  std::vector<size_t> positions(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) positions[i] = rows[i].position;
  return positions;
}

// The sorted positions when every row's first key is null or of one kind
// (integers, floats or texts); nullopt otherwise.
std::optional<std::vector<size_t>> typed_sorted_positions(const std::vector<OrderItem>& order, const SortKeys& keys) {
  const size_t n = keys.size();
  if (order.empty() || n > UINT32_MAX) return std::nullopt;
  Value::Kind kind = Value::Kind::Null;
  for (size_t i = 0; i < n && kind == Value::Kind::Null; ++i) kind = keys.row(i)[0].kind();
  switch (kind) {
    case Value::Kind::Integer: {
      std::vector<TypedFirstKey<int64_t>> rows;
      if (read_first_keys(keys, kind, rows)) return sort_by_typed_first_key(order, keys, rows);
      return std::nullopt;
    }
    case Value::Kind::Float: {
      std::vector<TypedFirstKey<double>> rows;
      if (read_first_keys(keys, kind, rows)) return sort_by_typed_first_key(order, keys, rows);
      return std::nullopt;
    }
    case Value::Kind::String: {
      std::vector<TypedFirstKey<std::string_view>> rows;
      if (read_first_keys(keys, kind, rows)) return sort_by_typed_first_key(order, keys, rows);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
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
  // Many rows whose first keys are of one kind are sorted by those read once.
  if (n >= 64)
    if (auto typed = typed_sorted_positions(order, keys)) return std::move(*typed);
  std::vector<size_t> positions(n);
  std::iota(positions.begin(), positions.end(), size_t{0});
  std::sort(positions.begin(), positions.end(), before);
  return positions;
}

}  // namespace kyv
