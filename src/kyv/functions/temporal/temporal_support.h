// Pieces shared by the temporal functions: error helpers, local date-times as day numbers,
// building a DateTime from a local date-time and an offset or zone, the time-of-day checks,
// and reading integer fields of a map.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kyv/functions/temporal/time_zones.h"
#include "kyv/value/calendar.h"
#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv::temporal {

inline Err<ExecutionError> invalid(std::string text) {
  return fail(ExecutionError::invalid_argument(std::move(text)));
}

// "Year {year} is out of range (-999999999 to 999999999)": no temporal value reaches
// beyond the extended range.
Err<ExecutionError> year_out_of_range(int64_t year);

inline int64_t seconds_of(const DayTime& dt) { return dt.days * kSecondsPerDay + dt.time.secs; }
inline int64_t utc_seconds(const DateTimeValue& v) { return seconds_of(to_day_time(v.utc)); }
inline DayTime day_time(const CivilDate& d, const TimeOfDay& t) { return DayTime{days_from_civil(d), t}; }
// The caller has checked that the day lies in the ordinary range.
CivilDateTime civil_of(const DayTime& dt);

// The DateTime whose local date-time is `local` at `offset`; nothing when its UTC date-time
// or its local date leaves the ordinary range.
std::optional<DateTimeValue> datetime_from_local(const DayTime& local, int32_t offset,
                                                 std::shared_ptr<const std::string> zone_name = nullptr);

// A time of day from its fields: hour 0..23, minute 0..59, second 0..59, nanoseconds
// 0..999,999,999, or up to 1,999,999,999 on second 59 (a leap second).
std::optional<TimeOfDay> make_time_of_day(int64_t hour, int64_t minute, int64_t second, int64_t nanos);
inline int64_t hour_of(const TimeOfDay& t) { return t.secs / 3600; }
inline int64_t minute_of(const TimeOfDay& t) { return t.secs / 60 % 60; }
inline int64_t second_of(const TimeOfDay& t) { return t.secs % 60; }

// Moves a time of day by whole seconds, wrapping around midnight. A time inside a leap
// second keeps it only when the moved time also ends in second 59; otherwise it counts as
// the second 59 it extends.
TimeOfDay shift_time_of_day(const TimeOfDay& t, int64_t seconds);

// An offset or a named zone, as a "timezone" text gives it.
struct ZoneSpec {
  int32_t offset = 0;                           // for a fixed offset
  std::shared_ptr<const TimeZoneRules> zone;    // for a zone name
  bool named() const { return zone != nullptr; }
  // The offset at a UTC instant.
  int32_t offset_at(int64_t utc) const { return zone ? zone->offset_at(utc) : offset; }
};

// Places a local date-time in a named zone by the rule for maps: a skipped local time fails
// with "Invalid datetime for timezone (DST gap)", a repeated one takes the earlier instant.
// When the instant cannot be represented the failure is `range_failure`.
ExecResult<DateTimeValue> place_in_zone(const DayTime& local, const TimeZoneRules& zone,
                                        std::string_view range_failure);
// A fixed offset or a named zone (then by place_in_zone).
ExecResult<DateTimeValue> place_local(const DayTime& local, const ZoneSpec& zone,
                                      std::string_view range_failure);

// The integer under `key`: nothing when the key is absent, a failure "{key} must be an
// integer" when it holds any other kind.
ExecResult<std::optional<int64_t>> integer_field(const ValueMap& map, std::string_view key);
// The integer under `key`, or `fallback` when the key is absent.
ExecResult<int64_t> integer_field_or(const ValueMap& map, std::string_view key, int64_t fallback);

}  // namespace kyv::temporal
