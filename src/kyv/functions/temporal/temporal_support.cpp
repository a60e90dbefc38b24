/*
 * Builds DateTime values from local date-times and does the time-of-day arithmetic and map field
 * reading that go with it. place_local chooses between a fixed offset and a named zone, and both
 * paths end in datetime_from_local, which stores the UTC date-time beside its offset and optional
 * zone name.
 */
#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

Err<ExecutionError> year_out_of_range(int64_t year) {
  return invalid("Year " + std::to_string(year) + " is out of range (-999999999 to 999999999)");
}

CivilDateTime civil_of(const DayTime& dt) { return CivilDateTime{to_civil_date(civil_from_days(dt.days)), dt.time}; }

std::optional<DateTimeValue> datetime_from_local(const DayTime& local, int32_t offset,
                                                 std::shared_ptr<const std::string> zone_name) {
  // The local day is checked as well as the UTC result, because near the ends of the range the
  // offset can move one of them outside while the other stays inside.
  if (!is_ordinary_day(local.days)) return std::nullopt;
  // UTC is local time minus the offset: 12:00 at +7200 seconds becomes 10:00.
  auto utc = ordinary_datetime_from(shift_seconds_keeping_fraction(local, -static_cast<int64_t>(offset)));
  if (!utc) return std::nullopt;
  DateTimeValue v;
  v.utc = *utc;
  v.offset = offset;
  v.timezone_name = std::move(zone_name);
  return v;
}

std::optional<TimeOfDay> make_time_of_day(int64_t hour, int64_t minute, int64_t second, int64_t nanos) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  const bool leap = second == 59 && nanos >= kNanosPerSecond && nanos < 2 * kNanosPerSecond;
  if (!leap && (nanos < 0 || nanos >= kNanosPerSecond)) return std::nullopt;
  return TimeOfDay{static_cast<uint32_t>(hour * 3600 + minute * 60 + second), static_cast<uint32_t>(nanos)};
}

TimeOfDay shift_time_of_day(const TimeOfDay& t, int64_t seconds) {
  // The shift is reduced to 0..86399 before the addition, so a huge or negative `seconds` cannot
  // overflow the sum.
  const int64_t moved = floor_mod(static_cast<int64_t>(t.secs) + floor_mod(seconds, kSecondsPerDay), kSecondsPerDay);
  TimeOfDay out{static_cast<uint32_t>(moved), t.nanos};
  // 23:59:59 with 1,500,000,000 ns moved by 3600 s ends at 00:59:59 and keeps its nanoseconds;
  // moved by 1 s it ends at 00:00:00 with 500,000,000.
  if (out.nanos >= kNanosPerSecond && moved % 60 != 59) out.nanos -= static_cast<uint32_t>(kNanosPerSecond);
  return out;
}

ExecResult<DateTimeValue> place_in_zone(const DayTime& local, const TimeZoneRules& zone,
                                        std::string_view range_failure) {
  if (!is_ordinary_day(local.days)) return invalid(std::string(range_failure));
  const LocalPlacement p = zone.place(seconds_of(local));
  if (p.kind == LocalPlacement::Kind::Gap) return invalid("Invalid datetime for timezone (DST gap)");
  auto v = datetime_from_local(local, p.offset, DateTimeValue::zone(zone.name()));
  // A local day inside the range can still have its UTC date-time outside, hence the second use of
  // `range_failure`.
  if (!v) return invalid(std::string(range_failure));
  return std::move(*v);
}

ExecResult<DateTimeValue> place_local(const DayTime& local, const ZoneSpec& zone, std::string_view range_failure) {
  if (zone.named()) return place_in_zone(local, *zone.zone, range_failure);
  auto v = datetime_from_local(local, zone.offset);
  if (!v) return invalid(std::string(range_failure));
  return std::move(*v);
}

ExecResult<std::optional<int64_t>> integer_field(const ValueMap& map, std::string_view key) {
  const Value* v = map.find(key);
  if (v == nullptr || v->is_null()) return std::optional<int64_t>();  // null counts as absent
  if (!v->is(Value::Kind::Integer)) return invalid(std::string(key) + " must be an integer");
  return std::optional<int64_t>(v->as_int());
}

ExecResult<int64_t> integer_field_or(const ValueMap& map, std::string_view key, int64_t fallback) {
  auto v = integer_field(map, key);
  // A value of the wrong kind stays a failure; the fallback replaces only an absent or null one.
  if (!v) return v.take_error();
  return v->value_or(fallback);
}

}  // namespace kyv::temporal
