// The rules the temporal constructors share: the current value of each kind, dates from
// calendar, ISO week, ordinal and quarter fields of a map, and the time-field rule.
#pragma once

#include <cstdint>

#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

// Current values from the statement clock (all in UTC).
DateValue current_date();
TimeValue current_time();
LocalTimeValue current_local_time();
DateTimeValue current_datetime();
LocalDateTimeValue current_local_datetime();
int64_t current_year();

// "Invalid date: year={year}, month={month}, day={day}".
Err<ExecutionError> invalid_date_error(int64_t year, int64_t month, int64_t day);
// Refuses years beyond the extended range.
ExecStatus check_year(int64_t year);

// A Date for a year of the ordinary range, an ExtendedDate beyond it.
ExecResult<Value> date_from_year_month_day(int64_t year, int64_t month, int64_t day);
// An ordinary-range date (day number), else invalid_date_error.
ExecResult<int64_t> ordinary_day_from_fields(int64_t year, int64_t month, int64_t day);

// Dates from a map without a base date: "week" (with "year", "dayOfWeek"), "ordinalDay"
// (with "year"), "quarter" (with "year", "dayOfQuarter"). Day numbers.
ExecResult<int64_t> day_from_iso_week_fields(const ValueMap& map);
ExecResult<int64_t> day_from_ordinal_fields(const ValueMap& map);
ExecResult<int64_t> day_from_quarter_fields(const ValueMap& map);

// "year", "month" and "day" of a map, each defaulting to the given value.
struct CalendarFields {
  int64_t year = 0;
  int64_t month = 1;
  int64_t day = 1;
};
ExecResult<CalendarFields> calendar_fields(const ValueMap& map, int64_t year, int64_t month, int64_t day);

// The ISO week date of a map with a base date and a "week": "week" must be an integer; the
// year and the day of the week default to the base day's ISO week-based year and day of
// the week ("year", "dayOfWeek" override). The year is checked against the extended range
// and the day of the week against 1-7; whether the week date exists is the caller's test.
struct IsoWeekFields {
  int64_t year = 0;
  int64_t week = 0;
  int64_t weekday = 0;
};
ExecResult<IsoWeekFields> iso_week_fields_on_base(const ValueMap& map, int64_t base_day);

// The time-field rule: "hour", "minute", "second" override the base's, the sub-second
// fields replace its fraction when any is present; the result must be a valid time.
ExecResult<TimeOfDay> apply_time_field_rule(const TimeOfDay& base, const ValueMap& map);

// Whether `key` is present in the map, whatever its value.
bool has_key(const ValueMap& map, std::string_view key);
// Whether `key` holds a value other than null (a null field counts as absent).
bool has_value(const ValueMap& map, std::string_view key);

}  // namespace kyv::temporal
