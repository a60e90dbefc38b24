// The total order of ORDER BY (compare_values) over values as the typed paths
// hold them (compiled_value.h: a null, boolean, integer, float or text), the
// values compared where they lie: no Value is made, a text is compared in the
// store's own bytes.
//
// Thread-safe (no state).
#pragma once

#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/value/value_order.h"

namespace kyv::vec {

// compare_values of the two values the scalars hold.
// REQUIRES: neither is Tag::Other.
Ordering compare_scalars_in_order(const Scalar& a, const Scalar& b);

}  // namespace kyv::vec
