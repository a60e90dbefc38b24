// Values as keys of grouping and DISTINCT.
//
// Two values are the same key exactly when their debug texts are equal: Integer 1
// and Float 1.0 differ, 0.0 and -0.0 differ, every NaN is the same key, and maps
// (and property maps) are the same only with their entries in the same order. The
// hash and the equality below follow that rule on the values themselves, without
// writing any text for the common kinds.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "kyv/value/value.h"

namespace kyv {

// Hash consistent with same_value_key; seeded per process.
size_t hash_value_key(const Value& value);
// True when the debug texts of the two values are equal.
bool same_value_key(const Value& a, const Value& b);

struct ValueKeyHash {
  size_t operator()(const Value& v) const { return hash_value_key(v); }
};
struct ValueKeyEqual {
  bool operator()(const Value& a, const Value& b) const { return same_value_key(a, b); }
};
using ValueKeySet = std::unordered_set<Value, ValueKeyHash, ValueKeyEqual>;

// A list of values compared position by position (a group key).
struct ValueListKeyHash {
  size_t operator()(const std::vector<Value>& values) const;
};
struct ValueListKeyEqual {
  bool operator()(const std::vector<Value>& a, const std::vector<Value>& b) const;
};

}  // namespace kyv
