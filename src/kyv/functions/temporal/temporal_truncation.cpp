// truncate and date.truncate, time.truncate, localtime.truncate, datetime.truncate,
// localdatetime.truncate: a temporal value cut down to a unit, with optional field
// overrides and, for results with an offset, an optional zone.
#include "kyv/functions/temporal/iso_calendar.h"
#include "kyv/functions/temporal/local_parts.h"
#include "kyv/functions/temporal/temporal_builtins.h"
#include "kyv/functions/temporal/temporal_parsing.h"
#include "kyv/functions/unicode_text.h"

namespace kyv::temporal {

namespace {

using Kind = Value::Kind;
using i128 = __int128;

constexpr const char* kZoneFailure = "Invalid datetime for timezone";

// The names of one function: its registered name and the texts of its argument checks.
struct Names {
  const char* name;
  const char* arity;
  const char* unit_not_string;
  const char* map_not_map;
};

constexpr Names kTruncate{"truncate", "truncate() requires 2 or 3 arguments: unit, temporal value, and optional map",
                          "truncate() first argument must be a string unit", "truncate() third argument must be a map"};
constexpr Names kDateTruncate{"date.truncate", "date.truncate() requires 2 or 3 arguments",
                              "First argument must be a string unit", "Third argument must be a map"};
constexpr Names kTimeTruncate{"time.truncate", "time.truncate() requires 2 or 3 arguments",
                              "First argument must be a string unit", "Third argument must be a map"};
constexpr Names kLocalTimeTruncate{"localtime.truncate", "localtime.truncate() requires 2 or 3 arguments",
                                   "First argument must be a string unit", "Third argument must be a map"};
constexpr Names kDateTimeTruncate{"datetime.truncate", "datetime.truncate() requires 2 or 3 arguments",
                                  "First argument must be a string unit", "Third argument must be a map"};
constexpr Names kLocalDateTimeTruncate{"localdatetime.truncate", "localdatetime.truncate() requires 2 or 3 arguments",
                                       "First argument must be a string unit", "Third argument must be a map"};

// The checked arguments: the unit as written, its lower-case form, the value and the map.
struct Call {
  std::string unit;
  std::string lower;
  Value value;
  ValueMap map;
};

// Steps 1 to 4 of the checks; an empty optional with no error means a Null value.
ExecResult<std::optional<Call>> check_arguments(ValueList& args, const Names& n) {
  // The order of these checks decides which error wins. A Null map fails here, since leaving out
  // the third argument is the way to pass no map.
  if (args.size() != 2 && args.size() != 3) return invalid(n.arity);
  if (!args[0].is(Kind::String)) return invalid(n.unit_not_string);
  if (args.size() == 3 && !args[2].is(Kind::Map)) return invalid(n.map_not_map);
  // Null is answered before the unit's spelling is looked at, so an unknown unit with a Null value
  // yields Null, not an error.
  if (args[1].is_null()) return std::optional<Call>();
  Call c;
  c.unit = args[0].as_string();
  c.lower = unicode_to_lower(c.unit);
  c.value = std::move(args[1]);
  if (args.size() == 3) c.map = args[2].as_map();
  return std::optional<Call>(std::move(c));
}

Err<ExecutionError> bad_kind(const Names& n, const Value& v) {
  return invalid(std::string(n.name) + "() requires a temporal value, got " + type_name(v));
}

Err<ExecutionError> bad_unit(const std::string& unit, const char* family) {
  return invalid("Invalid truncate unit '" + unit + "' for " + family);
}

// "day" is in both unit sets; truncate_local asks this one first, so there it takes the date path.
bool is_date_unit(const std::string& u) {
  return u == "day" || u == "week" || u == "month" || u == "quarter" || u == "year" || u == "weekyear" ||
         u == "decade" || u == "century" || u == "millennium";
}
bool is_time_unit(const std::string& u) {
  return u == "day" || u == "hour" || u == "minute" || u == "second" || u == "millisecond" || u == "microsecond";
}

// Goes back to the first day of the unit. "day" matches no branch and leaves the number unchanged,
// as an unknown unit would, so callers check is_date_unit first. For Thursday 2024-08-15, week
// gives day - 3, Monday 2024-08-12; quarter gives month (8 - 1) / 3 * 3 + 1 = 7, so 2024-07-01;
// decade gives 2024 / 10 * 10 = 2020, so 2020-01-01.
ExecResult<int64_t> truncate_day(const std::string& u, int64_t day) {
  const YearMonthDay d = civil_from_days(day);
  int64_t out = day;
  // The weekyear branch can land in the calendar year before: 2024-12-31 lies in ISO week-year
  // 2025, which starts on Monday 2024-12-30.
  if (u == "week") out = day - (iso_weekday(day) - 1);
  else if (u == "month") out = days_from_civil(d.year, d.month, 1);
  else if (u == "quarter") out = days_from_civil(d.year, static_cast<unsigned>((d.month - 1) / 3 * 3 + 1), 1);
  else if (u == "year") out = days_from_civil(d.year, 1, 1);
  else if (u == "weekyear") out = iso_week_year_start(iso_week_date_of(day).year);
  else if (u == "decade") out = days_from_civil(d.year / 10 * 10, 1, 1);
  else if (u == "century") out = days_from_civil(d.year / 100 * 100, 1, 1);
  else if (u == "millennium") out = days_from_civil(d.year / 1000 * 1000, 1, 1);
  // The cut moves backwards, so a valid day near the lower end can leave the supported range.
  if (!is_ordinary_day(out)) return invalid("Truncated date lies outside the supported range");
  return out;
}

// Integer division drops the remainder. 13:45:30 is 49530 seconds: hour gives 13 * 3600 = 46800,
// minute gives 825 * 60 = 49500. Of 123456789 nanoseconds, millisecond keeps 123000000. An unknown
// unit would give midnight like "day", so callers check is_time_unit first.
TimeOfDay truncate_time(const std::string& u, const TimeOfDay& t) {
  if (u == "hour") return TimeOfDay{t.secs / 3600 * 3600, 0};
  if (u == "minute") return TimeOfDay{t.secs / 60 * 60, 0};
  if (u == "second") return TimeOfDay{t.secs, 0};
  if (u == "millisecond") return TimeOfDay{t.secs, t.nanos / 1000000 * 1000000};
  if (u == "microsecond") return TimeOfDay{t.secs, t.nanos / 1000 * 1000};
  return TimeOfDay{};  // day
}

// The result has three states: an error, an empty optional for a missing or Null entry, and a
// value. Callers therefore test twice: !field for the error, *field for presence.
ExecResult<std::optional<int64_t>> override_field(const ValueMap& map, const char* key) {
  const Value* v = map.find(key);
  if (v == nullptr || v->is_null()) return std::optional<int64_t>();  // null counts as absent
  if (!v->is(Kind::Integer)) return invalid(std::string(key) + " must be integer");
  return std::optional<int64_t>(v->as_int());
}

// Overrides are laid over the truncated day, so fields left out keep its values: 2024-08-15 cut to
// month with {day: 5} gives 2024-08-05. The four fields are type-checked before one is used, so a
// non-integer year fails even when dayOfWeek decides the result.
ExecResult<int64_t> apply_date_fields(int64_t day, const ValueMap& map) {
  if (map.empty()) return day;
  const YearMonthDay d = civil_from_days(day);
  auto year = override_field(map, "year");
  if (!year) return year.take_error();
  auto month = override_field(map, "month");
  if (!month) return month.take_error();
  auto dom = override_field(map, "day");
  if (!dom) return dom.take_error();
  auto weekday = override_field(map, "dayOfWeek");
  if (!weekday) return weekday.take_error();
  // dayOfWeek wins over year, month and day, which are then ignored. It stays within the
  // Monday-to-Sunday week of the truncated day and can go backwards: from Thursday 2024-08-01,
  // dayOfWeek 1 gives day + (1 - 4), Monday 2024-07-29.
  if (*weekday) {
    if (**weekday < 1 || **weekday > 7) return invalid("dayOfWeek must be 1-7");
    const int64_t out = day + (**weekday - iso_weekday(day));
    if (!is_ordinary_day(out)) return invalid("Truncated date lies outside the supported range");
    return out;
  }
  const int64_t y = year->value_or(d.year), m = month->value_or(d.month), dd = dom->value_or(d.day);
  if (!is_extended_year(y)) return year_out_of_range(y);
  // Must come before the casts below, which would turn a negative month or day into a huge
  // unsigned number.
  if (m < 1 || dd < 1) return invalid("Invalid date: " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(dd));
  auto date = make_civil_date(y, static_cast<uint64_t>(m), static_cast<uint64_t>(dd));
  if (!date) return invalid("Invalid date: " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(dd));
  return days_from_civil(*date);
}

// hour, minute and second replace the truncated parts, but nanosecond is added to what the cut
// left: 123456789 cut to millisecond leaves 123000000, and {nanosecond: 5} makes it 123000005.
ExecResult<TimeOfDay> apply_time_fields(const TimeOfDay& t, const ValueMap& map) {
  if (map.empty()) return t;
  auto hour = override_field(map, "hour");
  if (!hour) return hour.take_error();
  auto minute = override_field(map, "minute");
  if (!minute) return minute.take_error();
  auto second = override_field(map, "second");
  if (!second) return second.take_error();
  auto nanosecond = override_field(map, "nanosecond");
  if (!nanosecond) return nanosecond.take_error();
  const int64_t h = hour->value_or(hour_of(t)), m = minute->value_or(minute_of(t)), s = second->value_or(second_of(t));
  int64_t ns = t.nanos;
  // The map may hold a 64-bit integer of any size, and a plain signed addition that overflowed
  // would be undefined behaviour.
  if (*nanosecond && __builtin_add_overflow(ns, **nanosecond, &ns)) {
    return invalid("nanosecond " + std::to_string(**nanosecond) + " is out of range");
  }
  auto out = make_time_of_day(h, m, s, ns);
  if (!out) return invalid("Invalid time: " + std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s) + "." + std::to_string(ns));
  return *out;
}

// A local date-time cut to a unit with its overrides; `family` names it in messages.
ExecResult<DayTime> truncate_local(const Call& c, const DayTime& at, const char* family) {
  // A date unit drops the whole time of day, so time overrides start from midnight:
  // 2024-08-15T13:45 cut to month with {hour: 6} gives 2024-08-01T06:00.
  if (is_date_unit(c.lower)) {
    auto day = truncate_day(c.lower, at.days);
    if (!day) return day.take_error();
    auto overridden = apply_date_fields(*day, c.map);
    if (!overridden) return overridden.take_error();
    auto time = apply_time_fields(TimeOfDay{}, c.map);
    if (!time) return time.take_error();
    return DayTime{*overridden, *time};
  }
  if (!is_time_unit(c.lower)) return bad_unit(c.unit, family);
  // A time unit leaves the day alone, yet date overrides still apply: a cut to hour with {day: 1}
  // moves the result to the first of the month.
  auto day = apply_date_fields(at.days, c.map);
  if (!day) return day.take_error();
  auto time = apply_time_fields(truncate_time(c.lower, at.time), c.map);
  if (!time) return time.take_error();
  return DayTime{*day, *time};
}

// Time units are refused here. Time and timezone entries in the map are not read on this path and
// raise no error.
ExecResult<Value> date_result(const Call& c, int64_t day) {
  if (!is_date_unit(c.lower)) return bad_unit(c.unit, "date");
  auto cut = truncate_day(c.lower, day);
  if (!cut) return cut.take_error();
  auto overridden = apply_date_fields(*cut, c.map);
  if (!overridden) return overridden.take_error();
  return Value(DateValue{to_civil_date(civil_from_days(*overridden))});
}

ExecResult<TimeOfDay> time_result(const Call& c, const TimeOfDay& t, const char* family) {
  if (!is_time_unit(c.lower)) return bad_unit(c.unit, family);
  return apply_time_fields(truncate_time(c.lower, t), c.map);
}

// The zone a "timezone" entry names, placing the local date-time there.
ExecResult<DateTimeValue> place_by_timezone_key(const DayTime& local, const Value& tz) {
  // Unlike the date and time fields, a Null timezone does not count as absent: the entry is found
  // and fails this type check.
  if (!tz.is(Kind::String)) return invalid("timezone must be a string");
  const std::string& text = tz.as_string();
  // "Z" or a leading sign marks an offset; other text must be a zone name, so a lower-case "z" is
  // looked up as a name. The emptiness test guards front(), which is undefined on an empty string.
  const bool numeric = text == "Z" || (!text.empty() && (text.front() == '+' || text.front() == '-'));
  if (!numeric) {
    auto zone = find_time_zone(text);
    if (!zone) return invalid("Unknown timezone: " + text);
    return place_in_zone(local, *zone, kZoneFailure);
  }
  auto spec = parse_zone_text(text);
  if (!spec) return spec.take_error();
  return place_local(local, *spec, kZoneFailure);
}

// A local date-time given the zone of the map: UTC without a "timezone" entry.
ExecResult<Value> resolve_named_zone(const ValueMap& map, const DayTime& local) {
  if (const Value* tz = map.find("timezone")) {
    auto v = place_by_timezone_key(local, *tz);
    if (!v) return v.take_error();
    return Value(std::move(*v));
  }
  auto v = datetime_from_local(local, 0);
  if (!v) return invalid(kZoneFailure);
  return Value(std::move(*v));
}

// The cut is made on the value's wall clock, not on its UTC instant: 01:30+02:00 cut to day stays
// on its local date, though in UTC it is still the evening before. The zone of the result comes
// from the map's timezone, else the value's named zone, else its stored offset.
ExecResult<Value> truncate_datetime(const Call& c, const DateTimeValue& v) {
  auto local = local_of(v);
  if (!local) return local.take_error();
  auto cut = truncate_local(c, *local, "datetime");
  if (!cut) return cut.take_error();
  // The entry relabels the truncated clock time without converting it: 13:00 cut from a +02:00
  // value becomes 13:00 in the new zone.
  if (const Value* tz = c.map.find("timezone")) {
    auto out = place_by_timezone_key(*cut, *tz);
    if (!out) return out.take_error();
    return Value(std::move(*out));
  }
  // A named zone re-places the truncated wall-clock time by its own rules.
  if (v.has_zone()) {
    // The stored offset may not hold at the truncated time: a July value in Europe/Berlin is at
    // +02:00, but cut to year it falls on 1 January, at +01:00.
    if (auto zone = find_time_zone(*v.timezone_name)) {
      auto out = place_in_zone(*cut, *zone, kZoneFailure);
      if (!out) return out.take_error();
      return Value(std::move(*out));
    }
  }
  // Reached with a plain offset, and also when the zone name is not found; then the stored name
  // and offset are both kept.
  auto out = datetime_from_local(*cut, v.offset, v.timezone_name);
  if (!out) return invalid(kZoneFailure);
  return Value(std::move(*out));
}

ExecResult<Value> truncate_localdatetime(const Call& c, const DayTime& at) {
  auto cut = truncate_local(c, at, "localdatetime");
  if (!cut) return cut.take_error();
  return Value(LocalDateTimeValue{civil_of(*cut)});
}

using Body = ExecResult<Value> (*)(Call&);

// The outer layer of call holds the error, the inner optional is empty for Null. Bodies therefore
// rely on arguments of the right count and types and on a value that is not Null, but must still
// check the value's kind and the unit.
ExecResult<Value> run(ValueList& args, const Names& n, Body body) {
  auto call = check_arguments(args, n);
  if (!call) return call.take_error();
  if (!*call) return Value();
  return body(**call);
}

// The result has the same kind as the value, whereas the dotted functions fix the result kind. A
// Time keeps its own offset here, as a timezone entry is read by time.truncate but not on this
// path.
ExecResult<Value> truncate_body(Call& c) {
  const Value& v = c.value;
  switch (v.kind()) {
    case Kind::Date: return date_result(c, days_from_civil(v.as_date().date));
    case Kind::Time: {
      auto t = time_result(c, v.as_time().time, "time");
      if (!t) return t.take_error();
      return Value(TimeValue{*t, v.as_time().offset});
    }
    case Kind::LocalTime: {
      auto t = time_result(c, v.as_local_time().time, "localtime");
      if (!t) return t.take_error();
      return Value(LocalTimeValue{*t});
    }
    case Kind::DateTime: return truncate_datetime(c, v.as_datetime());
    case Kind::LocalDateTime: return truncate_localdatetime(c, to_day_time(v.as_local_datetime().datetime));
    default: return bad_kind(kTruncate, v);
  }
}

// The kind is checked first so that an empty result from base_date_day can be reported as a range
// failure.
ExecResult<Value> date_truncate_body(Call& c) {
  if (!c.value.is(Kind::Date) && !c.value.is(Kind::DateTime) && !c.value.is(Kind::LocalDateTime)) {
    return bad_kind(kDateTruncate, c.value);
  }
  auto day = base_date_day(c.value);
  if (!day) return invalid("The local date of the date-time lies outside the supported range");
  return date_result(c, *day);
}

ExecResult<Value> time_truncate_body(Call& c) {
  const Value& v = c.value;
  TimeOfDay t;
  int32_t offset = 0;
  // Set for a DateTime alone; the other kinds leave it empty, and the timezone step below then
  // needs another instant.
  std::optional<int64_t> instant;
  switch (v.kind()) {
    case Kind::Time:
      t = v.as_time().time;
      offset = v.as_time().offset;
      break;
    case Kind::LocalTime: t = v.as_local_time().time; break;
    case Kind::DateTime:
      t = local_day_time(v.as_datetime()).time;
      offset = v.as_datetime().offset;
      instant = utc_seconds(v.as_datetime());
      break;
    case Kind::LocalDateTime: t = v.as_local_datetime().datetime.time; break;
    default: return bad_kind(kTimeTruncate, v);
  }
  if (const Value* tz = c.map.find("timezone")) {
    if (!tz->is(Kind::String)) return invalid("timezone must be a string");
    auto spec = parse_zone_text(tz->as_string());
    if (!spec) return spec.take_error();
    // A named zone's offset depends on the instant, so one is needed even for a bare clock time;
    // statement_now_seconds_on supplies it from the untruncated t and its offset. Only the offset
    // of the result changes, the clock time is not shifted.
    offset = spec->offset_at(instant ? *instant : statement_now_seconds_on(t, offset));
  }
  auto cut = time_result(c, t, "time");
  if (!cut) return cut.take_error();
  return Value(TimeValue{*cut, offset});
}

// The offset of the value is dropped and a timezone entry is not read. An empty result from
// time_of_day_of is reported as a wrong kind.
ExecResult<Value> localtime_truncate_body(Call& c) {
  auto t = time_of_day_of(c.value);
  if (!t) return bad_kind(kLocalTimeTruncate, c.value);
  auto cut = time_result(c, *t, "localtime");
  if (!cut) return cut.take_error();
  return Value(LocalTimeValue{*cut});
}

ExecResult<Value> datetime_truncate_body(Call& c) {
  const Value& v = c.value;
  switch (v.kind()) {
    case Kind::DateTime: return truncate_datetime(c, v.as_datetime());
    case Kind::Date:
    case Kind::LocalDateTime: {
      const DayTime at = v.is(Kind::Date) ? DayTime{days_from_civil(v.as_date().date), TimeOfDay{}}
                                          : to_day_time(v.as_local_datetime().datetime);
      // A Date takes this branch whatever the unit, so date_result refuses "hour" for it.
      // localdatetime.truncate differs: there a Date counts as midnight and "hour" is accepted.
      if (v.is(Kind::Date) || is_date_unit(c.lower)) {
        auto date = date_result(c, at.days);
        if (!date) return date.take_error();
        auto time = apply_time_fields(TimeOfDay{}, c.map);
        if (!time) return time.take_error();
        return resolve_named_zone(c.map, DayTime{days_from_civil(date->as_date().date), *time});
      }
      auto cut = truncate_local(c, at, "localdatetime");
      if (!cut) return cut.take_error();
      return resolve_named_zone(c.map, *cut);
    }
    default: return bad_kind(kDateTimeTruncate, v);
  }
}

ExecResult<Value> localdatetime_truncate_body(Call& c) {
  const Value& v = c.value;
  switch (v.kind()) {
    case Kind::Date: return truncate_localdatetime(c, DayTime{days_from_civil(v.as_date().date), TimeOfDay{}});
    case Kind::DateTime: {
      auto local = local_of(v.as_datetime());
      if (!local) return local.take_error();
      return truncate_localdatetime(c, *local);
    }
    case Kind::LocalDateTime: return truncate_localdatetime(c, to_day_time(v.as_local_datetime().datetime));
    default: return bad_kind(kLocalDateTimeTruncate, v);
  }
}

}  // namespace

// The list is taken by value because check_arguments moves the temporal value out of it.
ExecResult<Value> truncate_function(ValueList args) { return run(args, kTruncate, truncate_body); }
ExecResult<Value> date_truncate_function(ValueList args) { return run(args, kDateTruncate, date_truncate_body); }
ExecResult<Value> time_truncate_function(ValueList args) { return run(args, kTimeTruncate, time_truncate_body); }
ExecResult<Value> localtime_truncate_function(ValueList args) {
  return run(args, kLocalTimeTruncate, localtime_truncate_body);
}
ExecResult<Value> datetime_truncate_function(ValueList args) {
  return run(args, kDateTimeTruncate, datetime_truncate_body);
}
ExecResult<Value> localdatetime_truncate_function(ValueList args) {
  return run(args, kLocalDateTimeTruncate, localdatetime_truncate_body);
}

}  // namespace kyv::temporal
