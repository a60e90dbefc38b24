// Values as keys of grouping and DISTINCT.
//
// Two values are the same key exactly when their debug texts are equal: Integer 1
// and Float 1.0 differ, 0.0 and -0.0 differ, every NaN is the same key, and maps
// (and property maps) are the same only with their entries in the same order. The
// hash and the equality below follow that rule on the values themselves, without
// writing any text for the common kinds. Nodes and relationships hash by their
// ids alone, and two values of one node (or relationship) that are both still
// pending are the same key without being read: both would read the store as it
// is now. So DISTINCT and grouping over matched entities come down to a hash set
// of ids.
#pragma once

#include <cstddef>
#include <vector>

#include "kyv/exec/projection/hash_slots.h"
#include "kyv/value/value.h"

namespace kyv {

// Hash consistent with same_value_key; seeded per process.
size_t hash_value_key(const Value& value);
// True when the debug texts of the two values are equal.
bool same_value_key(const Value& a, const Value& b);

// The values met so far, each key once, in the order first met.
//
// Not thread-safe.
class ValueKeySet {
 public:
  // False when a value with the same key is already present (`value` is then
  // dropped).
  bool insert(Value value);
  size_t size() const { return values_.size(); }

 private:
  HashSlots slots_;
  std::vector<Value> values_;
};

// The hash of `count` values compared position by position (a group key).
size_t hash_value_keys(const Value* values, size_t count);
// True when the two lists of `count` values are the same key position by position.
bool same_value_keys(const Value* a, const Value* b, size_t count);

}  // namespace kyv
