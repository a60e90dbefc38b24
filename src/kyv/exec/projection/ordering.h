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

#include "kyv/exec/record.h"
#include "kyv/value/value.h"

namespace kyv {

struct OrderItem;

// "__sort_<index>__": the hidden column that carries the key of order item `index`.
std::string sort_column_name(size_t index);

// True when `a` must come before `b`, reading the keys from the hidden columns
// (a missing column counts as Null). A strict less-than for a stable sort.
bool compare_records_by_sort_keys(const std::vector<OrderItem>& order, const Record& a, const Record& b);

// The same over keys held apart from the records: one key per order item.
bool sort_keys_before(const std::vector<OrderItem>& order, const std::vector<Value>& a, const std::vector<Value>& b);

// The positions of `keys` in sorted order, stable. With `bound`, only the first
// `bound` positions of that order are produced (a bounded heap instead of a full
// sort); they are the same as the first `bound` of the full order.
std::vector<size_t> sorted_positions(const std::vector<OrderItem>& order, const std::vector<std::vector<Value>>& keys,
                                     std::optional<size_t> bound = std::nullopt);

}  // namespace kyv
