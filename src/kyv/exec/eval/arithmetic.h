// The arithmetic operators -, *, /, % and ^ (+ is add_values), and unary minus, on
// numbers, durations and temporal values. Integer overflow is an error, never a
// silent wrap.
#pragma once

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

ExecResult<Value> subtract_values(Value left, Value right);
ExecResult<Value> multiply_values(Value left, Value right);
ExecResult<Value> divide_values(Value left, Value right);
ExecResult<Value> modulo_values(Value left, Value right);
ExecResult<Value> power_values(Value left, Value right);
// Unary minus of an Integer or Float; a TypeError for other kinds.
ExecResult<Value> negate_value(Value operand);

// A duration scaled by a factor (multiply) or divided by a divisor: fractions of
// months flow into days and fractions of days into seconds.
ExecResult<DurationValue> scale_duration(const DurationValue& d, double factor, bool divide);
// -d, part by part.
ExecResult<DurationValue> negate_duration(const DurationValue& d);

}  // namespace kyv
