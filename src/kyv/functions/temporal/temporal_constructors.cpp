// date(), time() and localtime(): from nothing (the statement's current value), a text, a
// map of fields or another temporal value.
#include "kyv/functions/temporal/constructor_rules.h"
#include "kyv/functions/temporal/iso_calendar.h"
#include "kyv/functions/temporal/local_parts.h"
#include "kyv/functions/temporal/statement_clock.h"
#include "kyv/functions/temporal/temporal_builtins.h"
#include "kyv/functions/temporal/temporal_parsing.h"

namespace kyv::temporal {

namespace {

using Kind = Value::Kind;

Value date_of_day(int64_t day) { return Value(DateValue{to_civil_date(civil_from_days(day))}); }

// date() with a map that has a base date under "date".
ExecResult<Value> date_from_base(const ValueMap& map, const Value& base_value) {
  // Fields missing from the map are filled from this base date. The keys week, ordinalDay and
  // quarter are tested in that order, and the first one present decides how the date is built.
  auto base_day = base_date_day(base_value);
  if (!base_day) return invalid("date parameter must be a Date, DateTime, or LocalDateTime");
  const int64_t base = *base_day;
  const YearMonthDay b = civil_from_days(base);
  if (has_key(map, "week")) {
    auto w = iso_week_fields_on_base(map, base);
    if (!w) return w.take_error();
    auto day = day_from_iso_week(w->year, w->week, w->weekday);
    if (!day) {
      return invalid("Invalid ISO week date: year=" + std::to_string(w->year) + ", week=" + std::to_string(w->week) +
                     ", dayOfWeek=" + std::to_string(w->weekday));
    }
    return date_of_day(*day);
  }
  if (has_key(map, "ordinalDay")) {
    auto ordinal = integer_field(map, "ordinalDay");
    // The outer test catches a failed read, the inner one a field without a value; both get the
    // same message, and past this point the double dereference is valid.
    if (!ordinal || !*ordinal) return invalid("ordinalDay must be an integer");
    auto year = integer_field_or(map, "year", b.year);
    if (!year) return year.take_error();
    // Checked before the conversion so that a bad year gets its own error and not the general one
    // for ordinal dates.
    KYV_TRY_STATUS(check_year(*year));
    auto day = day_from_ordinal(*year, **ordinal);
    if (!day) return invalid("Invalid ordinal date: year=" + std::to_string(*year) + ", ordinalDay=" + std::to_string(**ordinal));
    return date_of_day(*day);
  }
  if (has_key(map, "quarter")) {
    auto quarter = integer_field(map, "quarter");
    if (!quarter || !*quarter) return invalid("quarter must be an integer");
    auto year = integer_field_or(map, "year", b.year);
    if (!year) return year.take_error();
    auto day = integer_field_or(map, "day", b.day);
    if (!day) return day.take_error();
    // Keeps the base's position within its quarter: May is the second month of its quarter, so
    // quarter 4 gives 3 * 3 + 1 + 1 = 11, November. The 128-bit type keeps a huge quarter from
    // overflowing the multiplication.
    const __int128 month = 3 * (static_cast<__int128>(**quarter) - 1) + 1 + (b.month - 1) % 3;
    // Such a month may not fit in 64 bits, so the error gets the extreme value on the matching
    // side. The year is checked first and its error takes precedence.
    if (month < 1 || month > 12) {
      KYV_TRY_STATUS(check_year(*year));
      return invalid_date_error(*year, month < 1 ? INT64_MIN : INT64_MAX, *day);
    }
    auto d = ordinary_day_from_fields(*year, static_cast<int64_t>(month), *day);
    if (!d) return d.take_error();
    return date_of_day(*d);
  }
  auto f = calendar_fields(map, b.year, b.month, b.day);
  if (!f) return f.take_error();
  return date_from_year_month_day(f->year, f->month, f->day);
}

ExecResult<Value> date_from_map(const ValueMap& map) {
  // Presence alone selects this path: a null under "date" is not skipped but refused as an
  // unsuitable base.
  if (const Value* base = map.find("date")) return date_from_base(map, *base);
  if (has_key(map, "week")) {
    auto d = day_from_iso_week_fields(map);
    if (!d) return d.take_error();
    return date_of_day(*d);
  }
  if (has_key(map, "ordinalDay")) {
    auto d = day_from_ordinal_fields(map);
    if (!d) return d.take_error();
    return date_of_day(*d);
  }
  if (has_key(map, "quarter")) {
    auto d = day_from_quarter_fields(map);
    if (!d) return d.take_error();
    return date_of_day(*d);
  }
  // The year 0 is only a filler: the current year replaces it below when the map has no year
  // value. Month and day start from 1.
  auto f = calendar_fields(map, 0, 1, 1);
  if (!f) return f.take_error();
  const int64_t y = has_value(map, "year") ? f->year : current_year();
  return date_from_year_month_day(y, f->month, f->day);
}

// time() with a map.
ExecResult<Value> time_from_map(const ValueMap& map) {
  TimeOfDay base;
  // Stays empty for a LocalTime, a LocalDateTime or no base at all. That is what later tells a
  // time to be converted from one that merely receives an offset.
  std::optional<int32_t> base_offset;
  std::optional<int64_t> base_instant;  // UTC seconds, when the base is a DateTime
  if (const Value* t = map.find("time")) {
    switch (t->kind()) {
      case Kind::Time:
        base = t->as_time().time;
        base_offset = t->as_time().offset;
        break;
      case Kind::DateTime: {
        auto local = local_of(t->as_datetime());
        if (!local) return local.take_error();
        base = local->time;
        base_offset = t->as_datetime().offset;
        // Kept because a named zone's offset depends on the date, which the time of day alone no
        // longer carries.
        base_instant = utc_seconds(t->as_datetime());
        break;
      }
      case Kind::LocalTime: base = t->as_local_time().time; break;
      case Kind::LocalDateTime: base = t->as_local_datetime().datetime.time; break;
      default: return invalid("time parameter must be a Time, DateTime, LocalTime, or LocalDateTime");
    }
  }
  // Offset 0 applies when neither the base nor the map supplies one.
  int32_t offset = base_offset.value_or(0);
  if (const Value* tz = map.find("timezone")) {
    if (!tz->is(Kind::String)) return invalid("timezone must be a string");
    auto zone = parse_zone_text(tz->as_string());
    if (!zone) return zone.take_error();
    if (zone->named()) {
      // A zone's offset at the base's own instant; a time without a date is taken on the
      // statement's current date.
      int64_t at = 0;
      if (base_instant) {
        at = *base_instant;
      } else {
        // A base without an offset is read as UTC for this lookup.
        at = statement_now_seconds_on(base, base_offset.value_or(0));
      }
      offset = zone->zone->offset_at(at);
    } else {
      offset = zone->offset;
    }
    // Moves the clock so that the base keeps its instant: 12:00 at +01:00 asked for in +03:00
    // becomes 14:00. When the map gives an hour, the clock is left alone and only the offset
    // changes.
    if (base_offset && offset != *base_offset && !has_key(map, "hour")) {
      base = shift_time_of_day(base, static_cast<int64_t>(offset) - *base_offset);
    }
  }
  // Must follow the shift, so that the map's fields are applied to the wall clock of the final
  // offset.
  auto time = apply_time_field_rule(base, map);
  if (!time) return time.take_error();
  return Value(TimeValue{*time, offset});
}

ExecResult<Value> localtime_from_map(const ValueMap& map) {
  TimeOfDay base;
  if (const Value* t = map.find("time")) {
    // Any offset of the base is dropped and its wall-clock time kept. The map's timezone is not
    // read here.
    auto time = time_of_day_of(*t);
    if (!time) return invalid("time parameter must be a LocalTime, Time, DateTime, or LocalDateTime");
    base = *time;
  }
  auto time = apply_time_field_rule(base, map);
  if (!time) return time.take_error();
  return Value(LocalTimeValue{*time});
}

}  // namespace

ExecResult<Value> date_function(ValueList args) {
  if (args.empty()) return Value(current_date());
  if (args.size() > 1) return invalid("date() takes 0 or 1 arguments");
  const Value& x = args[0];
  switch (x.kind()) {
    case Kind::Null: return Value();
    case Kind::String: return parse_date_text(x.as_string());
    case Kind::Map: return date_from_map(x.as_map());
    case Kind::Date: return x;
    case Kind::DateTime:
    case Kind::LocalDateTime: {
      auto day = base_date_day(x);
      // A LocalDateTime always yields a day, so this error arises for a DateTime whose local date
      // leaves the ordinary range.
      if (!day) return invalid("date() requires a string, map, Date, DateTime, or LocalDateTime");
      return date_of_day(*day);
    }
    default: return invalid("date() requires a string, map, Date, DateTime, or LocalDateTime");
  }
}

ExecResult<Value> time_function(ValueList args) {
  if (args.empty()) return Value(current_time());
  if (args.size() > 1) return invalid("time() takes 0 or 1 arguments");
  const Value& x = args[0];
  switch (x.kind()) {
    case Kind::Null: return Value();
    case Kind::String: {
      auto t = parse_offset_time_text(x.as_string());
      if (!t) return t.take_error();
      return Value(*t);
    }
    case Kind::Map: return time_from_map(x.as_map());
    case Kind::Time: return x;
    // A local time has no offset of its own, so it keeps its clock reading and is given offset 0.
    case Kind::LocalTime: return Value(TimeValue{x.as_local_time().time, 0});
    case Kind::DateTime: {
      // Takes the wall clock at the value's own offset and keeps that offset, so the time still
      // names the same moment of the day. It fails if the local date is out of range, although
      // only the time is used.
      auto local = local_of(x.as_datetime());
      if (!local) return local.take_error();
      return Value(TimeValue{local->time, x.as_datetime().offset});
    }
    case Kind::LocalDateTime: return Value(TimeValue{x.as_local_datetime().datetime.time, 0});
    default: return invalid("time() requires a string, map, Time, DateTime, LocalTime, or LocalDateTime");
  }
}

ExecResult<Value> localtime_function(ValueList args) {
  if (args.empty()) return Value(current_local_time());
  if (args.size() > 1) return invalid("localtime() takes 0 or 1 arguments");
  const Value& x = args[0];
  switch (x.kind()) {
    case Kind::Null: return Value();
    case Kind::String: {
      auto t = parse_time_text(x.as_string());
      if (!t) return t.take_error();
      return Value(LocalTimeValue{*t});
    }
    case Kind::Map: return localtime_from_map(x.as_map());
    // Covers the four kinds that carry a time of day; a Date or any non-temporal value yields
    // nothing and ends in the error.
    default: {
      auto t = time_of_day_of(x);
      if (!t) return invalid("localtime() requires a string, map, LocalTime, Time, DateTime, or LocalDateTime");
      return Value(LocalTimeValue{*t});
    }
  }
}

}  // namespace kyv::temporal
