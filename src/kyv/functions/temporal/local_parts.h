// The local (wall-clock) parts of temporal values: the date of a Date, LocalDateTime or
// DateTime, the time of day of the time-bearing kinds, and a DateTime's local date-time.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

// A DateTime's local date-time (instant plus offset); fails when its local date leaves the
// ordinary range.
ExecResult<DayTime> local_of(const DateTimeValue& v);

// The day number of a Date, a LocalDateTime's date or a DateTime's local date; nothing for
// other kinds.
std::optional<int64_t> base_date_day(const Value& v);

// The wall-clock time of day of a Time, LocalTime, DateTime or LocalDateTime; nothing for
// other kinds.
std::optional<TimeOfDay> time_of_day_of(const Value& v);

// UTC seconds of the statement's current date at the time of day `t` shown at `offset`.
int64_t statement_now_seconds_on(const TimeOfDay& t, int32_t offset);

}  // namespace kyv::temporal
