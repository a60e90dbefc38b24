// Entry points of the temporal built-in functions, as the function table registers them.
// Each takes its evaluated arguments by value and returns a value or an error.
#pragma once

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv::temporal {

// Constructors (temporal_constructors.cpp, datetime_constructors.cpp).
ExecResult<Value> date_function(ValueList args);
ExecResult<Value> time_function(ValueList args);
ExecResult<Value> localtime_function(ValueList args);
ExecResult<Value> datetime_function(ValueList args);
ExecResult<Value> localdatetime_function(ValueList args);

// The current-time forms (current_time_functions.cpp): `<kind>.transaction`,
// `<kind>.statement` and `<kind>.realtime` for the five kinds, indexed in that order
// (date, time, localtime, datetime, localdatetime), three forms each.
using CurrentTimeForm = ExecResult<Value> (*)(ValueList);
struct CurrentTimeEntry {
  const char* name;
  CurrentTimeForm function;
};
extern const CurrentTimeEntry kCurrentTimeForms[15];

// Durations (duration_construction.cpp, duration_between.cpp).
ExecResult<Value> duration_function(ValueList args);
ExecResult<Value> duration_between_function(ValueList args);
ExecResult<Value> duration_in_months_function(ValueList args);
ExecResult<Value> duration_in_days_function(ValueList args);
ExecResult<Value> duration_in_seconds_function(ValueList args);

// Truncation (temporal_truncation.cpp).
ExecResult<Value> truncate_function(ValueList args);
ExecResult<Value> date_truncate_function(ValueList args);
ExecResult<Value> time_truncate_function(ValueList args);
ExecResult<Value> localtime_truncate_function(ValueList args);
ExecResult<Value> datetime_truncate_function(ValueList args);
ExecResult<Value> localdatetime_truncate_function(ValueList args);

// Epoch conversions (epoch_functions.cpp).
ExecResult<Value> datetime_from_epoch_function(ValueList args);
ExecResult<Value> datetime_from_epoch_millis_function(ValueList args);

}  // namespace kyv::temporal
