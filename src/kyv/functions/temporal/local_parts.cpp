/*
 * Reads wall-clock dates and times out of temporal values, shifting a DateTime by its offset
 * first. Unsuitable kinds give nothing, and a local date outside the ordinary range is refused
 * wherever the date itself is used.
 */
#include "kyv/functions/temporal/local_parts.h"

#include "kyv/functions/temporal/statement_clock.h"

namespace kyv::temporal {

ExecResult<DayTime> local_of(const DateTimeValue& v) {
  const DayTime local = local_day_time(v);
  if (!is_ordinary_day(local.days)) return invalid("The local date of the date-time lies outside the supported range");
  return local;
}

std::optional<int64_t> base_date_day(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Date: return days_from_civil(v.as_date().date);
    case Value::Kind::LocalDateTime: return days_from_civil(v.as_local_datetime().datetime.date);
    case Value::Kind::DateTime: {
      const DayTime local = local_day_time(v.as_datetime());
      if (!is_ordinary_day(local.days)) return std::nullopt;
      return local.days;
    }
    default: return std::nullopt;
  }
}

std::optional<TimeOfDay> time_of_day_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Time: return v.as_time().time;
    case Value::Kind::LocalTime: return v.as_local_time().time;
    // No range check here: the local date is discarded.
    case Value::Kind::DateTime: return local_day_time(v.as_datetime()).time;
    case Value::Kind::LocalDateTime: return v.as_local_datetime().datetime.time;
    default: return std::nullopt;
  }
}

int64_t statement_now_seconds_on(const TimeOfDay& t, int32_t offset) {
  // Subtracting the offset turns wall clock into UTC, possibly on a neighbouring day: 01:00 at
  // offset 7200 is 23:00 UTC the day before.
  return days_from_civil(statement_now().date) * kSecondsPerDay + t.secs - offset;
}

}  // namespace kyv::temporal
