// localdatetime() and datetime(): from nothing, a text, a map or another temporal value.
// A map may take its date and its time from different base values; datetime() also places
// the result in a fixed offset or a named zone.
#include "kyv/functions/temporal/constructor_rules.h"
#include "kyv/functions/temporal/iso_calendar.h"
#include "kyv/functions/temporal/local_parts.h"
#include "kyv/functions/temporal/temporal_builtins.h"
#include "kyv/functions/temporal/temporal_parsing.h"

namespace kyv::temporal {

namespace {

using Kind = Value::Kind;

constexpr const char* kPlacementFailure = "Ambiguous or invalid datetime for timezone";

// What the base values of a map supply.
struct MapBase {
  bool has_date = false;        // "datetime" or "date" present
  int64_t day = 0;              // D0
  TimeOfDay time;               // T0
  std::optional<int32_t> offset;  // O0, when the base carries an offset
  std::shared_ptr<const std::string> zone_name;  // Z0
  std::optional<DateTimeValue> instant;  // the DateTime under "datetime" (when "time" does not replace its time)
};

ExecResult<MapBase> read_base(const ValueMap& map, bool zoned) {
  MapBase b;
  if (const Value* dt = map.find("datetime")) {
    if (dt->is(Kind::DateTime)) {
      auto local = local_of(dt->as_datetime());
      if (!local) return local.take_error();
      b.day = local->days;
      b.time = local->time;
      b.offset = dt->as_datetime().offset;
      b.zone_name = dt->as_datetime().timezone_name;
      b.instant = dt->as_datetime();
    } else if (dt->is(Kind::LocalDateTime)) {
      b.day = days_from_civil(dt->as_local_datetime().datetime.date);
      b.time = dt->as_local_datetime().datetime.time;
    } else {
      return invalid(zoned ? "datetime parameter must be a DateTime or LocalDateTime"
                           : "datetime parameter must be a LocalDateTime or DateTime");
    }
    b.has_date = true;
  } else if (const Value* d = map.find("date")) {
    auto day = base_date_day(*d);
    if (!day) return invalid("date parameter must be a Date, DateTime, or LocalDateTime");
    b.day = *day;
    b.has_date = true;
  } else {
    b.day = days_from_civil(current_year(), 1, 1);
  }
  if (const Value* t = map.find("time")) {
    b.instant.reset();
    switch (t->kind()) {
      case Kind::Time:
        b.time = t->as_time().time;
        b.offset = t->as_time().offset;
        break;
      case Kind::LocalTime: b.time = t->as_local_time().time; break;
      case Kind::DateTime: {
        auto local = local_of(t->as_datetime());
        if (!local) return local.take_error();
        b.time = local->time;
        b.offset = t->as_datetime().offset;
        b.zone_name = t->as_datetime().timezone_name;
        break;
      }
      case Kind::LocalDateTime: b.time = t->as_local_datetime().datetime.time; break;
      default: return invalid("time parameter must be a Time, LocalTime, DateTime, or LocalDateTime");
    }
  }
  return b;
}

bool has_field_key(const ValueMap& map) {
  static constexpr std::string_view kFields[] = {
      "year", "month", "day", "week", "dayOfWeek", "ordinalDay", "quarter", "dayOfQuarter", "hour",
      "minute", "second", "millisecond", "microsecond", "nanosecond"};
  for (std::string_view key : kFields)
    if (has_key(map, key)) return true;
  return false;
}

// The date of the map (steps for a base date and without one), as a day number.
ExecResult<int64_t> map_date(const ValueMap& map, const MapBase& b) {
  if (b.has_date) {
    if (has_key(map, "week")) {
      auto w = iso_week_fields_on_base(map, b.day);
      if (!w) return w.take_error();
      auto day = day_from_iso_week(w->year, w->week, w->weekday);
      if (!day) return invalid("Invalid ISO week date: year=" + std::to_string(w->year) + ", week=" + std::to_string(w->week));
      return *day;
    }
    const YearMonthDay d = civil_from_days(b.day);
    auto f = calendar_fields(map, d.year, d.month, d.day);
    if (!f) return f.take_error();
    return ordinary_day_from_fields(f->year, f->month, f->day);
  }
  if (has_key(map, "week")) return day_from_iso_week_fields(map);
  if (has_key(map, "ordinalDay")) return day_from_ordinal_fields(map);
  if (has_key(map, "quarter")) return day_from_quarter_fields(map);
  auto f = calendar_fields(map, 0, 1, 1);
  if (!f) return f.take_error();
  return ordinary_day_from_fields(has_value(map, "year") ? f->year : current_year(), f->month, f->day);
}

ExecResult<DayTime> map_local(const ValueMap& map, const MapBase& b) {
  auto day = map_date(map, b);
  if (!day) return day.take_error();
  auto time = apply_time_field_rule(b.time, map);
  if (!time) return time.take_error();
  return DayTime{*day, *time};
}

ExecResult<Value> localdatetime_from_map(const ValueMap& map) {
  auto base = read_base(map, false);
  if (!base) return base.take_error();
  auto local = map_local(map, *base);
  if (!local) return local.take_error();
  return Value(LocalDateTimeValue{civil_of(*local)});
}

ExecResult<Value> datetime_from_map(const ValueMap& map) {
  auto based = read_base(map, true);
  if (!based) return based.take_error();
  MapBase& b = *based;
  std::optional<ZoneSpec> target;
  if (const Value* tz = map.find("timezone")) {
    if (!tz->is(Kind::String)) return invalid("timezone must be a string");
    auto zone = parse_zone_text(tz->as_string());
    if (!zone) return zone.take_error();
    target = std::move(*zone);
    if (b.instant) {
      // The base instant is shown in the new zone first (its date moves with its time);
      // the fields of the map then override the converted local date-time.
      const int64_t utc = utc_seconds(*b.instant);
      const DayTime moved = shift_seconds_keeping_fraction(to_day_time(b.instant->utc), target->offset_at(utc));
      if (!is_ordinary_day(moved.days)) return invalid(kPlacementFailure);
      if (!has_field_key(map)) {
        // Nothing to override: the same instant, shown in the new zone.
        DateTimeValue same = *b.instant;
        same.offset = target->offset_at(utc);
        same.timezone_name = target->named() ? DateTimeValue::zone(target->zone->name()) : nullptr;
        return Value(std::move(same));
      }
      b.day = moved.days;
      b.time = moved.time;
    } else if (b.offset) {
      // A base time with an offset but no date of its own names the same instant in the
      // new zone: its time of day moves, wrapping around midnight.
      const int64_t at = seconds_of(DayTime{b.day, b.time}) - *b.offset;
      const int32_t new_offset = target->offset_at(at);
      b.time = shift_time_of_day(b.time, static_cast<int64_t>(new_offset) - *b.offset);
    }
  }
  auto local = map_local(map, b);
  if (!local) return local.take_error();
  if (target) {
    auto v = place_local(*local, *target, kPlacementFailure);
    if (!v) return v.take_error();
    return Value(std::move(*v));
  }
  if (b.zone_name) {
    if (auto zone = find_time_zone(*b.zone_name)) {
      auto v = place_in_zone(*local, *zone, kPlacementFailure);
      if (!v) return v.take_error();
      return Value(std::move(*v));
    }
  }
  auto v = datetime_from_local(*local, b.offset.value_or(0));
  if (!v) return invalid(kPlacementFailure);
  return Value(std::move(*v));
}

}  // namespace

ExecResult<Value> localdatetime_function(ValueList args) {
  if (args.empty()) return Value(current_local_datetime());
  if (args.size() > 1) return invalid("localdatetime() takes 0 or 1 arguments");
  const Value& x = args[0];
  switch (x.kind()) {
    case Kind::Null: return Value();
    case Kind::String: return parse_local_datetime_text(x.as_string());
    case Kind::Map: return localdatetime_from_map(x.as_map());
    case Kind::LocalDateTime: return x;
    case Kind::DateTime: {
      auto local = local_of(x.as_datetime());
      if (!local) return local.take_error();
      return Value(LocalDateTimeValue{civil_of(*local)});
    }
    default: return invalid("localdatetime() requires a string, map, LocalDateTime, or DateTime");
  }
}

ExecResult<Value> datetime_function(ValueList args) {
  if (args.empty()) return Value(current_datetime());
  if (args.size() > 1) return invalid("datetime() takes 0 or 1 arguments");
  const Value& x = args[0];
  switch (x.kind()) {
    case Kind::Null: return Value();
    case Kind::String: {
      auto v = parse_datetime_text(x.as_string());
      if (!v) return v.take_error();
      return Value(std::move(*v));
    }
    case Kind::Map: return datetime_from_map(x.as_map());
    case Kind::DateTime: return x;
    case Kind::LocalDateTime: {
      auto v = datetime_from_local(to_day_time(x.as_local_datetime().datetime), 0);
      if (!v) return invalid("Ambiguous or invalid local datetime");
      return Value(std::move(*v));
    }
    default: return invalid("datetime() requires a string, map, DateTime, or LocalDateTime");
  }
}

}  // namespace kyv::temporal
