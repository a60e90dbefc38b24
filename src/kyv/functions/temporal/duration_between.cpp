// duration.between, duration.inMonths, duration.inDays and duration.inSeconds: the distance
// from a first temporal value to a second one.
#include "kyv/functions/temporal/temporal_builtins.h"
#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

namespace {

using i128 = __int128;
using Kind = Value::Kind;

// What one argument contributes: an optional day number and an optional time of day.
struct Parts {
  // Empty for a pure time of day, which has no place on the calendar.
  std::optional<int64_t> day;
  // Empty for a Date, which nanos_of then counts as midnight.
  std::optional<TimeOfDay> time;
};

// The seconds are widened before the multiplication, so the later sums with whole days stay in 128
// bits.
i128 nanos_of(const std::optional<TimeOfDay>& t) {
  return t ? static_cast<i128>(t->secs) * kNanosPerSecond + t->nanos : 0;
}

// With utc set, values that carry an offset are moved to UTC; otherwise their local reading is
// used. A Time of 01:00 at offset 7200 becomes 23:00, and as it has no day, the step over midnight
// leaves no trace.
std::optional<Parts> temporal_parts(const Value& v, bool utc) {
  switch (v.kind()) {
    case Kind::Date: return Parts{days_from_civil(v.as_date().date), std::nullopt};
    case Kind::Time: {
      const TimeValue& t = v.as_time();
      return Parts{std::nullopt, utc ? shift_time_of_day(t.time, -static_cast<int64_t>(t.offset)) : t.time};
    }
    case Kind::LocalTime: return Parts{std::nullopt, v.as_local_time().time};
    case Kind::DateTime: {
      const DayTime dt = utc ? to_day_time(v.as_datetime().utc) : local_day_time(v.as_datetime());
      return Parts{dt.days, dt.time};
    }
    case Kind::LocalDateTime: {
      const DayTime dt = to_day_time(v.as_local_datetime().datetime);
      return Parts{dt.days, dt.time};
    }
    // The extended kinds end up here as well, so they are measured only where extended_pair is
    // tried first.
    default: return std::nullopt;
  }
}

bool carries_offset(const Value& v) { return v.is(Kind::Time) || v.is(Kind::DateTime); }

// Splits the nanoseconds into seconds and a fraction that is never negative. For -1,500,000,000
// the division gives -1 and -500,000,000; borrowing one second makes it -2 seconds and 500,000,000
// nanoseconds. Months and days pass through untouched.
ExecResult<DurationValue> normal_form(int64_t months, int64_t days, i128 total_nanos) {
  i128 seconds = total_nanos / kNanosPerSecond;
  i128 nanos = total_nanos % kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    seconds -= 1;
  }
  // Checked before the cast, which would otherwise cut off the high bits.
  if (seconds < INT64_MIN || seconds > INT64_MAX) return invalid("Duration is out of range");
  return DurationValue{months, days, static_cast<int64_t>(seconds), static_cast<int32_t>(nanos)};
}

// ---- Extended pairs ---------------------------------------------------------------------------

struct Fields {
  int64_t year;
  int64_t month;
  int64_t day;
  // Time since midnight; 0 for the kinds that hold only a date.
  i128 time_nanos;
};

bool is_extended(const Value& v) { return v.is(Kind::ExtendedDate) || v.is(Kind::ExtendedLocalDateTime); }

std::optional<Fields> calendar_fields(const Value& v) {
  switch (v.kind()) {
    case Kind::Date: {
      const CivilDate& d = v.as_date().date;
      return Fields{d.year, d.month, d.day, 0};
    }
    case Kind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      return Fields{dt.date.year, dt.date.month, dt.date.day, nanos_of(dt.time)};
    }
    case Kind::ExtendedDate: {
      const ExtendedDateValue& d = v.as_extended_date();
      return Fields{d.year, d.month, d.day, 0};
    }
    case Kind::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeValue& x = v.as_extended_local_datetime();
      // Widening the hour first makes the whole expression 128-bit.
      const i128 t = (static_cast<i128>(x.hour) * 3600 + x.minute * 60 + x.second) * kNanosPerSecond + x.nanosecond;
      return Fields{x.date.year, x.date.month, x.date.day, t};
    }
    default: return std::nullopt;
  }
}

// Both fields when the pair holds an extended kind and the other is a date kind.
std::optional<std::pair<Fields, Fields>> extended_pair(const Value& from, const Value& to) {
  // An ordinary pair leaves here, so that it takes the path through read_pair. An extended value
  // beside a time or a DateTime also yields nothing, because calendar_fields has no case for
  // those, and read_pair then reports the error.
  if (!is_extended(from) && !is_extended(to)) return std::nullopt;
  auto a = calendar_fields(from);
  auto b = calendar_fields(to);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// The casts rely on a month and a day that are already positive; nothing is checked here.
int64_t day_number(int64_t year, int64_t month, int64_t day) {
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// Counts months, moves the first date by them, and counts days from there. From 20 March to 10 May
// the month count is 2 - 1 = 1, which leads to 20 April, and 20 days remain.
ExecResult<DurationValue> extended_between(const Fields& f, const Fields& t) {
  int64_t months = 12 * (t.year - f.year) + (t.month - f.month);
  // The step back applies in both directions, unlike in months_between: from 20 May to 10 March
  // the count goes from -2 to -3, and the days are then counted forward from 20 February.
  if (t.day < f.day) months -= 1;
  const int64_t count = f.year * 12 + (f.month - 1) + months;
  // Rounding down matters for years below 0: a count of -1 must give year -1 and month 12, where
  // plain division would give year 0 and month 0.
  const int64_t year = floor_div(count, 12);
  const int64_t month = count - year * 12 + 1;
  const int64_t days = day_number(t.year, t.month, t.day) - day_number(year, month, f.day);
  // The time difference goes into the seconds alone and never shifts the day count, so a second
  // time earlier in the day gives negative seconds beside the days.
  return normal_form(months, days, t.time_nanos - f.time_nanos);
}

// ---- Ordinary pairs ----------------------------------------------------------------------------

struct Pair {
  Parts from;
  Parts to;
};

ExecResult<Pair> read_pair(const Value& from, const Value& to) {
  // UTC is used only when both sides carry an offset. Beside a value without one, the offset is
  // ignored and the two local readings are compared.
  const bool utc = carries_offset(from) && carries_offset(to);
  auto a = temporal_parts(from, utc);
  if (!a) return invalid(std::string("Cannot compute duration from ") + type_name(from));
  auto b = temporal_parts(to, utc);
  if (!b) return invalid(std::string("Cannot compute duration to ") + type_name(to));
  return Pair{*a, *b};
}

// Whole months, cut toward zero, from the dates alone. From 31 January to 28 February the
// difference of 1 drops to 0 because 28 < 31, and the reverse direction goes from -1 to 0 in the
// same way.
int64_t months_between(int64_t from_day, int64_t to_day) {
  const YearMonthDay f = civil_from_days(from_day);
  const YearMonthDay t = civil_from_days(to_day);
  const int64_t e = 12 * (t.year - f.year) + (t.month - f.month);
  if (e > 0 && t.day < f.day) return e - 1;
  if (e < 0 && t.day > f.day) return e + 1;
  return e;
}

i128 instant_nanos(int64_t day, const std::optional<TimeOfDay>& t) {
  return static_cast<i128>(day) * kNanosPerDay + nanos_of(t);
}

// The whole days of a difference, cut toward zero.
i128 whole_days(i128 diff) { return diff / kNanosPerSecond / kSecondsPerDay; }

// Takes out whole months first, then whole days, then the rest. From 15 January 10:00 to 20 March
// 09:00 there are 2 months; from 15 March 10:00 there remain 4 days and 82,800 seconds.
ExecResult<DurationValue> between(const Value& from, const Value& to) {
  if (auto ext = extended_pair(from, to)) return extended_between(ext->first, ext->second);
  auto pair = read_pair(from, to);
  if (!pair) return pair.take_error();
  const Parts& f = pair->from;
  const Parts& t = pair->to;
  const bool time_pair = from.is(Kind::Time) || from.is(Kind::LocalTime) || to.is(Kind::Time) || to.is(Kind::LocalTime);
  // One pure time of day is enough to drop the dates on both sides. A Date against a LocalTime of
  // 12:00 therefore gives 43,200 seconds, counted from midnight.
  if (time_pair || !f.day || !t.day) return normal_form(0, 0, nanos_of(t.time) - nanos_of(f.time));
  const int64_t months = months_between(*f.day, *t.day);
  int64_t start_day = *f.day;
  if (months != 0) {
    const YearMonthDay moved = add_months_clamped(civil_from_days(*f.day), months);
    start_day = day_number(moved.year, moved.month, moved.day);
  }
  // months_between ignores the time of day, so this can have the opposite sign to the months: 15
  // January 10:00 to 15 March 09:00 gives 2 months and -3600 seconds.
  const i128 diff = instant_nanos(*t.day, t.time) - instant_nanos(start_day, f.time);
  const i128 days = whole_days(diff);
  return normal_form(months, static_cast<int64_t>(days), diff - days * kNanosPerDay);
}

ExecResult<DurationValue> in_months(const Value& from, const Value& to) {
  auto pair = read_pair(from, to);
  if (!pair) return pair.take_error();
  const Parts& f = pair->from;
  const Parts& t = pair->to;
  int64_t e = 0;
  if (f.day && t.day) {
    e = months_between(*f.day, *t.day);
    // Only on equal days of the month can the time decide whether the last month is complete;
    // unequal days were settled in months_between. From 15 January 10:00 to 15 March 09:00 the
    // result is 1 month.
    if (e != 0 && civil_from_days(*f.day).day == civil_from_days(*t.day).day) {
      const i128 tf = nanos_of(f.time), tt = nanos_of(t.time);
      if (e > 0 && tt < tf) e -= 1;
      else if (e < 0 && tt > tf) e += 1;
    }
  }
  return DurationValue{e, 0, 0, 0};
}

ExecResult<DurationValue> in_days(const Value& from, const Value& to) {
  auto pair = read_pair(from, to);
  if (!pair) return pair.take_error();
  const Parts& f = pair->from;
  const Parts& t = pair->to;
  int64_t days = 0;
  // The times count before the cut toward zero: 1 January 12:00 to 3 January 11:00 is 47 hours, so
  // 1 day. If either side lacks a date, the result stays 0.
  if (f.day && t.day) days = static_cast<int64_t>(whole_days(instant_nanos(*t.day, t.time) - instant_nanos(*f.day, f.time)));
  return DurationValue{0, days, 0, 0};
}

// ---- inSeconds with a named zone -------------------------------------------------------------

bool is_local_kind(const Value& v) { return v.is(Kind::Date) || v.is(Kind::LocalTime) || v.is(Kind::LocalDateTime); }
bool is_zoned(const Value& v) { return v.is(Kind::DateTime) && v.as_datetime().has_zone(); }

// Puts a value on the UTC time line, reading one without an offset as wall-clock time in the given
// zone. The partner serves only to lend a day to a value that has none.
ExecResult<i128> epoch_nanos_in_zone(const Value& v, const Value& partner, const TimeZoneRules& zone) {
  DayTime local;
  switch (v.kind()) {
    case Kind::DateTime: {
      const DayTime utc = to_day_time(v.as_datetime().utc);
      // The stored value is already in UTC, so the zone plays no part.
      return static_cast<i128>(seconds_of(utc)) * kNanosPerSecond + utc.time.nanos;
    }
    case Kind::Date: local = DayTime{days_from_civil(v.as_date().date), TimeOfDay{}}; break;
    case Kind::LocalDateTime: local = to_day_time(v.as_local_datetime().datetime); break;
    case Kind::LocalTime: {
      int64_t day = 0;
      if (partner.is(Kind::Date)) {
        day = days_from_civil(partner.as_date().date);
      } else if (partner.is(Kind::LocalDateTime)) {
        day = days_from_civil(partner.as_local_datetime().datetime.date);
      } else if (partner.is(Kind::DateTime)) {
        const DayTime utc = to_day_time(partner.as_datetime().utc);
        // The borrowed day is the one the zone's own calendar shows at that instant: 23:30 UTC at
        // an offset of 7200 is already the next day.
        day = shift_seconds_keeping_fraction(utc, zone.offset_at(seconds_of(utc))).days;
      }
      local = DayTime{day, v.as_local_time().time};
      break;
    }
    case Kind::Time: {
      const TimeValue& t = v.as_time();
      return nanos_of(shift_time_of_day(t.time, -static_cast<int64_t>(t.offset)));
    }
    default: return invalid(std::string("Cannot convert ") + type_name(v) + " to UTC timestamp");
  }
  const LocalPlacement p = zone.place(seconds_of(local));
  // A wall-clock time skipped by a clock change corresponds to no instant, so it is an error and
  // is not moved.
  if (p.kind == LocalPlacement::Kind::Gap) return invalid("Invalid datetime for timezone (DST gap)");
  // Local time minus offset is UTC: 12:00 at an offset of 7200 becomes 10:00. The nanoseconds are
  // added unchanged, as offsets are whole seconds.
  return (static_cast<i128>(seconds_of(local)) - p.offset) * kNanosPerSecond + local.time.nanos;
}

// Tries the extended pair first, then a zoned DateTime against a local value, and last the plain
// difference, which read_pair takes in UTC or in local time.
ExecResult<DurationValue> in_seconds(const Value& from, const Value& to) {
  if (auto ext = extended_pair(from, to)) {
    const Fields& f = ext->first;
    const Fields& t = ext->second;
    const i128 days = static_cast<i128>(day_number(t.year, t.month, t.day)) - day_number(f.year, f.month, f.day);
    return normal_form(0, 0, days * kNanosPerDay + t.time_nanos - f.time_nanos);
  }
  // Beside a named zone, a local value is read in that zone, so clock changes count. If the clocks
  // go forward one hour between midnight and noon, the distance is 39,600 seconds, not 43,200.
  const Value* zoned = nullptr;
  if (is_zoned(from) && is_local_kind(to)) zoned = &from;
  if (is_zoned(to) && is_local_kind(from)) zoned = &to;
  if (zoned != nullptr) {
    // The dereference relies on is_zoned having tested has_zone().
    const std::string& name = *zoned->as_datetime().timezone_name;
    auto zone = find_time_zone(name);
    if (!zone) return invalid("Invalid timezone: " + name);
    auto a = epoch_nanos_in_zone(from, to, *zone);
    if (!a) return a.take_error();
    // The arguments swap places, so that each value sees the other as its partner.
    auto b = epoch_nanos_in_zone(to, from, *zone);
    if (!b) return b.take_error();
    return normal_form(0, 0, *b - *a);
  }
  auto pair = read_pair(from, to);
  if (!pair) return pair.take_error();
  const Parts& f = pair->from;
  const Parts& t = pair->to;
  if (f.day && t.day) return normal_form(0, 0, instant_nanos(*t.day, t.time) - instant_nanos(*f.day, f.time));
  // Without a day on both sides only the times of day are compared, and a Date counts as midnight.
  return normal_form(0, 0, nanos_of(t.time) - nanos_of(f.time));
}

using Measure = ExecResult<DurationValue> (*)(const Value&, const Value&);

// The shared frame of the four functions: the argument count is checked first, then a null on
// either side yields an empty Value before the measure looks at the kinds.
ExecResult<Value> measure(ValueList& args, const char* arity_text, Measure m) {
  if (args.size() != 2) return invalid(arity_text);
  if (args[0].is_null() || args[1].is_null()) return Value();
  auto r = m(args[0], args[1]);
  if (!r) return r.take_error();
  return Value(*r);
}

}  // namespace

ExecResult<Value> duration_between_function(ValueList args) {
  return measure(args, "duration.between() requires 2 arguments", between);
}
// Extended dates are refused here and in duration.inDays, since both measures go straight to
// read_pair.
ExecResult<Value> duration_in_months_function(ValueList args) {
  return measure(args, "duration.inMonths() requires 2 arguments", in_months);
}
ExecResult<Value> duration_in_days_function(ValueList args) {
  return measure(args, "duration.inDays() requires 2 arguments", in_days);
}
ExecResult<Value> duration_in_seconds_function(ValueList args) {
  return measure(args, "duration.inSeconds() requires 2 arguments", in_seconds);
}

}  // namespace kyv::temporal
