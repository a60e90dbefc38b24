// Short makers of values for the tables of the projection tests.
#pragma once

#include <cstdint>

#include "kyv/value/value.h"

namespace kyv::test_values {

inline Value I(int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value S(const char* s) { return Value::string(s); }

}  // namespace kyv::test_values
