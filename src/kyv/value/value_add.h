// The `+` operator on values, and moving temporal values by durations.
#pragma once

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

// `+`: numbers, text and list concatenation, appending to lists, temporal values moved by
// durations and duration sums. Pairs without a rule (and any Null operand) give Null. Errors
// come from integer overflow and from calendar arithmetic.
ExecResult<Value> add_values(Value left, Value right);

// Moves a Date, Time, LocalTime, DateTime, LocalDateTime or ExtendedDate by a duration; any
// other value gives Null.
ExecResult<Value> add_duration(const Value& temporal, const DurationValue& duration);

ExecResult<DateValue> add_duration(const DateValue& v, const DurationValue& d);
ExecResult<LocalDateTimeValue> add_duration(const LocalDateTimeValue& v, const DurationValue& d);
// The result keeps the offset and drops the zone name.
ExecResult<DateTimeValue> add_duration(const DateTimeValue& v, const DurationValue& d);
TimeValue add_duration(const TimeValue& v, const DurationValue& d);
LocalTimeValue add_duration(const LocalTimeValue& v, const DurationValue& d);
// A Date when the result's year lies in the ordinary range, else an ExtendedDate.
ExecResult<Value> add_duration(const ExtendedDateValue& v, const DurationValue& d);

// Part-wise sum; the nanos end in 0..999,999,999 with the seconds carrying the sign.
ExecResult<DurationValue> add_durations(const DurationValue& a, const DurationValue& b);

}  // namespace kyv
