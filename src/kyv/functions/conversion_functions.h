// The conversions toInteger, toFloat and toBoolean (registered with the entity
// functions) and toString (registered with the string functions).
#pragma once

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

ExecResult<Value> fn_to_integer(ValueList arguments);
ExecResult<Value> fn_to_float(ValueList arguments);
ExecResult<Value> fn_to_boolean(ValueList arguments);
ExecResult<Value> fn_to_string(ValueList arguments);

}  // namespace kyv
