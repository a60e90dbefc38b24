// The list side of reverse, shared with the string function of the same name.
#pragma once

#include <cstdint>

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

// reverse() given Null or a list: exactly one argument; Null gives Null.
ExecResult<Value> reverse_list(ValueList arguments);

// The longest list range() builds; a longer one is refused.
inline constexpr uint64_t kMaxRangeLength = 100'000'000;

}  // namespace kyv
