/*
 * Builds dates and times of day from the integer fields of a map, and current values from the
 * statement clock. The week, ordinal and quarter readers follow one path: read the fields, check
 * the year, then let a calendar helper decide whether the combination exists, and hand back a day
 * number that a caller can join with a time of day. Failures travel up as results holding an
 * error, so the first bad field ends the work. No state is kept between calls; the base values
 * that fill in missing fields come from the caller.
 */
#include "kyv/functions/temporal/constructor_rules.h"

#include "kyv/functions/temporal/iso_calendar.h"
#include "kyv/functions/temporal/statement_clock.h"

namespace kyv::temporal {

namespace {

// The integer under a key that a form requires.
ExecResult<int64_t> required(const ValueMap& map, std::string_view key, const char* missing) {
  auto v = integer_field(map, key);
  // Two layers are peeled here: the outer result carries a failed read, the inner optional an
  // absent field, and each gives its own error.
  if (!v) return v.take_error();
  if (!*v) return invalid(missing);
  return **v;
}

}  // namespace

DateValue current_date() { return DateValue{statement_now().date}; }
TimeValue current_time() { return TimeValue{statement_now().time, 0}; }
LocalTimeValue current_local_time() { return LocalTimeValue{statement_now().time}; }
DateTimeValue current_datetime() {
  // The clock is read once, so the date and the time belong to the same instant even next to
  // midnight.
  const StatementInstant now = statement_now();
  DateTimeValue v;
  v.utc = CivilDateTime{now.date, now.time};
  return v;
}
LocalDateTimeValue current_local_datetime() {
  const StatementInstant now = statement_now();
  return LocalDateTimeValue{CivilDateTime{now.date, now.time}};
}
int64_t current_year() { return statement_now().date.year; }

bool has_key(const ValueMap& map, std::string_view key) { return map.contains(key); }
bool has_value(const ValueMap& map, std::string_view key) {
  const Value* v = map.find(key);
  return v != nullptr && !v->is_null();
}

Err<ExecutionError> invalid_date_error(int64_t year, int64_t month, int64_t day) {
  return invalid("Invalid date: year=" + std::to_string(year) + ", month=" + std::to_string(month) + ", day=" + std::to_string(day));
}

// Accepts the wide extended range; ordinary_day_from_fields tests the narrower ordinary range
// after it, so that the two failures get different errors.
ExecStatus check_year(int64_t year) {
  if (!is_extended_year(year)) return year_out_of_range(year);
  return Unit{};
}

ExecResult<int64_t> ordinary_day_from_fields(int64_t year, int64_t month, int64_t day) {
  KYV_TRY_STATUS(check_year(year));
  // Values below 1 must be refused before the casts to unsigned, where -1 would become a huge
  // number. Upper limits, such as 30 February, are left to make_civil_date.
  if (!is_ordinary_year(year) || month < 1 || day < 1) return invalid_date_error(year, month, day);
  auto d = make_civil_date(year, static_cast<uint64_t>(month), static_cast<uint64_t>(day));
  if (!d) return invalid_date_error(year, month, day);
  return days_from_civil(*d);
}

ExecResult<Value> date_from_year_month_day(int64_t year, int64_t month, int64_t day) {
  KYV_TRY_STATUS(check_year(year));
  if (is_ordinary_year(year)) {
    auto d = ordinary_day_from_fields(year, month, day);
    if (!d) return d.take_error();
    return Value(DateValue{to_civil_date(civil_from_days(*d))});
  }
  // The month is checked before month_length uses it, and both checks together keep the casts to
  // uint8_t below from losing anything.
  if (month < 1 || month > 12) return invalid("Invalid month: " + std::to_string(month));
  if (day < 1 || day > month_length(year, static_cast<unsigned>(month))) {
    return invalid("Invalid day " + std::to_string(day) + " for year " + std::to_string(year) + " month " + std::to_string(month));
  }
  return Value(ExtendedDateValue{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)});
}

ExecResult<int64_t> day_from_iso_week_fields(const ValueMap& map) {
  auto year = required(map, "year", "week date requires 'year'");
  if (!year) return year.take_error();
  auto week = required(map, "week", "week date requires 'week'");
  if (!week) return week.take_error();
  auto weekday = integer_field_or(map, "dayOfWeek", 1);
  if (!weekday) return weekday.take_error();
  KYV_TRY_STATUS(check_year(*year));
  // Week 53 passes for any year here, though many years have only 52 weeks. day_from_iso_week
  // settles that, so week 53 of 2021 ends in the "Invalid ISO week date" error below.
  if (*week < 1 || *week > 53) return invalid("week must be 1-53, got " + std::to_string(*week));
  if (*weekday < 1 || *weekday > 7) return invalid("dayOfWeek must be 1-7, got " + std::to_string(*weekday));
  auto day = day_from_iso_week(*year, *week, *weekday);
  if (!day) {
    return invalid("Invalid ISO week date: year=" + std::to_string(*year) + ", week=" + std::to_string(*week) +
                   ", dayOfWeek=" + std::to_string(*weekday));
  }
  return *day;
}

ExecResult<int64_t> day_from_ordinal_fields(const ValueMap& map) {
  auto year = required(map, "year", "ordinal date requires 'year'");
  if (!year) return year.take_error();
  auto ordinal = required(map, "ordinalDay", "ordinal date requires 'ordinalDay'");
  if (!ordinal) return ordinal.take_error();
  KYV_TRY_STATUS(check_year(*year));
  // The ordinal has no range check of its own; an empty result stands for a day that the year does
  // not have.
  auto day = day_from_ordinal(*year, *ordinal);
  if (!day) return invalid("Invalid ordinal date: year=" + std::to_string(*year) + ", ordinalDay=" + std::to_string(*ordinal));
  return *day;
}

// Finds the first day of the quarter and counts on from it. Quarter 3 starts in month 3 * 3 - 2 =
// 7 and runs 92 days to 1 October, so dayOfQuarter 92 gives start + 91, 30 September, and 93 is
// refused.
ExecResult<int64_t> day_from_quarter_fields(const ValueMap& map) {
  auto year = required(map, "year", "quarter date requires 'year'");
  if (!year) return year.take_error();
  auto quarter = required(map, "quarter", "quarter date requires 'quarter'");
  if (!quarter) return quarter.take_error();
  auto day_of_quarter = integer_field_or(map, "dayOfQuarter", 1);
  if (!day_of_quarter) return day_of_quarter.take_error();
  KYV_TRY_STATUS(check_year(*year));
  // Must come before the month is computed: it keeps 3 * quarter - 2 within 1 to 10 and the
  // multiplication free of overflow.
  if (*quarter < 1 || *quarter > 4) return invalid("quarter must be 1-4, got " + std::to_string(*quarter));
  auto first = make_civil_date(*year, static_cast<uint64_t>(3 * *quarter - 2), 1);
  if (!first) return fail(ExecutionError::internal("Invalid quarter start date"));
  const int64_t start = days_from_civil(*first);
  // The start of the following quarter gives the length, leap years included. For quarter 4 it
  // falls in January of the next year, which is why the year is taken from the moved date too.
  const int64_t next = days_from_civil(add_months_clamped(to_year_month_day(*first), 3).year,
                                       add_months_clamped(to_year_month_day(*first), 3).month, 1);
  if (*day_of_quarter < 1 || *day_of_quarter > next - start) {
    return invalid("dayOfQuarter " + std::to_string(*day_of_quarter) + " is out of range for quarter " + std::to_string(*quarter));
  }
  return start + *day_of_quarter - 1;
}

// Only reads and fills in; no range is checked, so the result may name no real date until
// ordinary_day_from_fields has accepted it. With a base of 2024-03-15, a map holding only day 1
// gives 2024, 3, 1.
ExecResult<CalendarFields> calendar_fields(const ValueMap& map, int64_t year, int64_t month, int64_t day) {
  auto y = integer_field_or(map, "year", year);
  if (!y) return y.take_error();
  auto m = integer_field_or(map, "month", month);
  if (!m) return m.take_error();
  auto d = integer_field_or(map, "day", day);
  if (!d) return d.take_error();
  return CalendarFields{*y, *m, *d};
}

ExecResult<IsoWeekFields> iso_week_fields_on_base(const ValueMap& map, int64_t base_day) {
  auto week = integer_field(map, "week");
  if (!week || !*week) return invalid("week must be an integer");
  // The ISO year can differ from the calendar year near New Year: 2021-01-01 is Friday of week 53
  // of 2020, so a map with only week 10 gives 2020, week 10, day 5.
  const IsoWeekDate iso = iso_week_date_of(base_day);
  auto year = integer_field_or(map, "year", iso.year);
  if (!year) return year.take_error();
  auto weekday = integer_field_or(map, "dayOfWeek", iso.weekday);
  if (!weekday) return weekday.take_error();
  KYV_TRY_STATUS(check_year(*year));
  if (*weekday < 1 || *weekday > 7) return invalid("dayOfWeek must be 1-7, got " + std::to_string(*weekday));
  return IsoWeekFields{*year, **week, *weekday};
}

ExecResult<TimeOfDay> apply_time_field_rule(const TimeOfDay& base, const ValueMap& map) {
  auto hour = integer_field_or(map, "hour", hour_of(base));
  if (!hour) return hour.take_error();
  auto minute = integer_field_or(map, "minute", minute_of(base));
  if (!minute) return minute.take_error();
  auto second = integer_field_or(map, "second", second_of(base));
  if (!second) return second.take_error();
  int64_t nanos = base.nanos;
  // The presence of one sub-second key discards the whole fraction of the base, and the other two
  // then count as 0. Without such a key the fraction stays, even when "second" is replaced.
  if (has_key(map, "millisecond") || has_key(map, "microsecond") || has_key(map, "nanosecond")) {
    auto ms = integer_field_or(map, "millisecond", 0);
    if (!ms) return ms.take_error();
    auto us = integer_field_or(map, "microsecond", 0);
    if (!us) return us.take_error();
    auto ns = integer_field_or(map, "nanosecond", 0);
    if (!ns) return ns.take_error();
    // The three fields add up: millisecond 3 and microsecond 5 give 3,005,000 nanoseconds. 128
    // bits are needed because a large millisecond value times 1,000,000 overflows 64 bits.
    const __int128 total = static_cast<__int128>(*ms) * 1000000 + static_cast<__int128>(*us) * 1000 + *ns;
    // This only guards the narrowing to 64 bits; whether the sum is a valid fraction of a second
    // is left to make_time_of_day.
    if (total < INT64_MIN || total > INT64_MAX) {
      return invalid("Sub-second fields are out of range: millisecond=" + std::to_string(*ms) + ", microsecond=" +
                     std::to_string(*us) + ", nanosecond=" + std::to_string(*ns));
    }
    nanos = static_cast<int64_t>(total);
  }
  auto t = make_time_of_day(*hour, *minute, *second, nanos);
  if (!t) {
    return invalid("Invalid time: hour=" + std::to_string(*hour) + ", minute=" + std::to_string(*minute) + ", second=" + std::to_string(*second) +
                   ", nanosecond=" + std::to_string(nanos));
  }
  return *t;
}

}  // namespace kyv::temporal
