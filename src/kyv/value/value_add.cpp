/*
 * Implements `+` on values and the calendar arithmetic behind it. add_values picks a rule from the
 * two kinds and hands temporal pairs to the add_duration that takes a Value, which unpacks the
 * operand and calls the typed overload. Date-times go through move_day_time and times of day
 * through move_clock, while the two date forms do their own day steps. Sums that could leave 64
 * bits are formed in 128 bits or with overflow checks, and failures travel back as ExecResult
 * errors.
 */
#include "kyv/value/value_add.h"

#include <initializer_list>
#include <limits>
#include <string>

#include "kyv/value/calendar.h"

namespace kyv {

namespace {

using i128 = __int128;
using Kind = Value::Kind;

ExecutionError date_overflow() { return ExecutionError::invalid_argument("Date overflow"); }

ExecutionError invalid_date(const YearMonthDay& d) {
  return ExecutionError::invalid_argument("Invalid date: year=" + std::to_string(d.year) +
                                          ", month=" + std::to_string(d.month));
}

// seconds × 1e9 + nanos, formed exactly.
i128 total_nanos(int64_t seconds, int64_t nanos) { return static_cast<i128>(seconds) * kNanosPerSecond + nanos; }

// Months, then days, then seconds, then nanos, each step checked against the ordinary range.
ExecResult<DayTime> move_day_time(DayTime at, const DurationValue& d) {
  // Since each step is checked by itself, parts that would cancel can still fail: a day in the
  // last ordinary December plus 1 month and minus 40 days is refused at the month step. Parts that
  // are 0 are skipped.
  if (d.months != 0) {
    const YearMonthDay moved = add_months_clamped(civil_from_days(at.days), d.months);
    if (!is_ordinary_year(moved.year)) return fail(invalid_date(moved));
    at.days = days_from_civil(moved.year, moved.month, moved.day);
  }
  if (d.days != 0) {
    // d.days may be near the 64-bit limit, so the sum is formed wider and narrowed only after the
    // range check.
    const i128 days = static_cast<i128>(at.days) + d.days;
    if (days < kOrdinaryMinDay || days > kOrdinaryMaxDay) return fail(date_overflow());
    at.days = static_cast<int64_t>(days);
  }
  if (d.seconds != 0) {
    auto moved = add_to_clock(at, d.seconds, 0);
    if (!moved || !is_ordinary_day(moved->days)) return fail(date_overflow());
    at = *moved;
  }
  if (d.nanos != 0) {
    // Division truncates toward zero, so both pieces keep the sign: -1,500,000,000 nanos become -1
    // second and -500,000,000 nanos.
    auto moved = add_to_clock(at, d.nanos / kNanosPerSecond, static_cast<int32_t>(d.nanos % kNanosPerSecond));
    if (!moved || !is_ordinary_day(moved->days)) return fail(date_overflow());
    at = *moved;
  }
  return at;
}

// Only the seconds and nanos count; months and days are ignored, and the clock wraps at midnight.
// 23:00 plus 2 hours is 90,000 seconds, which leaves 3,600, or 01:00. The remainder of a negative
// total is negative, so 00:00 minus 1 second needs a day added to become 23:59:59.
TimeOfDay move_clock(const TimeOfDay& t, const DurationValue& d) {
  const i128 total = (static_cast<i128>(t.secs) + d.seconds) * kNanosPerSecond + t.nanos + d.nanos;
  i128 in_day = total % kNanosPerDay;
  if (in_day < 0) in_day += kNanosPerDay;
  return TimeOfDay{static_cast<uint32_t>(in_day / kNanosPerSecond), static_cast<uint32_t>(in_day % kNanosPerSecond)};
}

// Must name the same kinds as the switch in add_duration(const Value&, ...): a kind accepted here
// but missing there would give Null.
bool is_movable_temporal(Kind k) {
  switch (k) {
    case Kind::Date:
    case Kind::Time:
    case Kind::LocalTime:
    case Kind::DateTime:
    case Kind::LocalDateTime:
    case Kind::ExtendedDate:
      return true;
    default:
      return false;
  }
}

// Lifts a typed result into a Value and passes an error on unchanged.
template <typename T>
ExecResult<Value> as_value(ExecResult<T> r) {
  if (!r) return r.take_error();
  return Value(std::move(r).value());
}

}  // namespace

ExecResult<DateValue> add_duration(const DateValue& v, const DurationValue& d) {
  YearMonthDay date = to_year_month_day(v.date);
  if (d.months != 0) {
    date = add_months_clamped(date, d.months);
    if (!is_ordinary_year(date.year)) return fail(invalid_date(date));
  }
  // Kept in 128 bits because d.days is unbounded and is added before the range check.
  i128 days = days_from_civil(date.year, date.month, date.day);
  // The days, then the whole days of the time part (truncated toward zero; the rest is
  // dropped), each step checked.
  for (const i128 step : {static_cast<i128>(d.days), total_nanos(d.seconds, d.nanos) / kNanosPerDay}) {
    // For the time part, 36 hours (129,600 seconds) adds 1 day, -36 hours takes 1 day away and -23
    // hours changes nothing.
    days += step;
    if (days < kOrdinaryMinDay || days > kOrdinaryMaxDay) return fail(date_overflow());
  }
  // The check above runs even when both steps are 0, so the day is known to be in range before the
  // result is dereferenced.
  return DateValue{*ordinary_date_from_days(static_cast<int64_t>(days))};
}

ExecResult<LocalDateTimeValue> add_duration(const LocalDateTimeValue& v, const DurationValue& d) {
  auto moved = move_day_time(to_day_time(v.datetime), d);
  if (!moved) return moved.take_error();
  // The start is an ordinary date-time and move_day_time checks each step that changes the day,
  // which is what permits the dereference.
  return LocalDateTimeValue{*ordinary_datetime_from(*moved)};
}

ExecResult<DateTimeValue> add_duration(const DateTimeValue& v, const DurationValue& d) {
  // The local reading is moved, not the UTC one, so month and day steps follow the local calendar.
  // The unchanged offset is then subtracted to get UTC back: 12:00 at +02:00 (7,200 seconds) is
  // stored as 10:00.
  auto moved = move_day_time(local_day_time(v), d);
  if (!moved) return moved.take_error();
  auto utc = ordinary_datetime_from(shift_seconds_keeping_fraction(*moved, -static_cast<int64_t>(v.offset)));
  // A local time within range can still fall outside it in UTC: 23:00 on the last ordinary day at
  // -02:00 is 01:00 on the day after.
  if (!utc) return fail(ExecutionError::internal("DateTime conversion failed during DST transition"));
  DateTimeValue out;
  out.utc = *utc;
  out.offset = v.offset;
  return out;
}

TimeValue add_duration(const TimeValue& v, const DurationValue& d) {
  return TimeValue{move_clock(v.time, d), v.offset};
}

LocalTimeValue add_duration(const LocalTimeValue& v, const DurationValue& d) {
  return LocalTimeValue{move_clock(v.time, d)};
}

ExecResult<Value> add_duration(const ExtendedDateValue& v, const DurationValue& d) {
  // Each later step dereferences the date left by the one before, so an invalid start is refused
  // first.
  auto date = validate_extended_date(v.year, v.month, v.day);
  if (!date) return fail(ExecutionError::invalid_argument("Invalid extended date"));
  if (d.months != 0) {
    date = add_extended_months(*date, d.months);
    if (!date) return fail(date_overflow());
  }
  if (d.days != 0) {
    date = add_extended_days(*date, d.days);
    if (!date) return fail(date_overflow());
  }
  const i128 whole_days = total_nanos(d.seconds, d.nanos) / kNanosPerDay;
  if (whole_days != 0) {
    // The cast cannot lose anything: 64-bit seconds divided by 86,400 come to about 1.07e14 days
    // at most.
    date = add_extended_days(*date, static_cast<int64_t>(whole_days));
    if (!date) return fail(date_overflow());
  }
  if (is_ordinary_year(date->year)) return Value(DateValue{*make_civil_date(date->year, date->month, date->day)});
  return Value(*date);
}

ExecResult<DurationValue> add_durations(const DurationValue& a, const DurationValue& b) {
  DurationValue out;
  int64_t seconds = 0;
  // Months, days and seconds are summed apart and never carried into each other, as a month has no
  // fixed number of days.
  if (__builtin_add_overflow(a.months, b.months, &out.months) ||
      __builtin_add_overflow(a.days, b.days, &out.days) ||
      __builtin_add_overflow(a.seconds, b.seconds, &seconds)) {
    return fail(ExecutionError::integer_overflow("addition"));
  }
  const i128 total = total_nanos(seconds, static_cast<int64_t>(a.nanos) + b.nanos);
  i128 whole = total / kNanosPerSecond;
  // With 0 seconds and -300,000,000 nanos, division gives 0 with a negative remainder, so whole
  // becomes -1 and the nanos come out as 700,000,000.
  if (total % kNanosPerSecond < 0) whole -= 1;  // floor
  // The seconds sum already fitted, but the carry from the nanos can still push it past the limit.
  if (whole < std::numeric_limits<int64_t>::min() || whole > std::numeric_limits<int64_t>::max()) {
    return fail(ExecutionError::integer_overflow("addition"));
  }
  out.seconds = static_cast<int64_t>(whole);
  out.nanos = static_cast<int32_t>(total - whole * kNanosPerSecond);
  return out;
}

ExecResult<Value> add_duration(const Value& temporal, const DurationValue& d) {
  switch (temporal.kind()) {
    case Kind::Date: return as_value(add_duration(temporal.as_date(), d));
    // Clock moves wrap and cannot fail, so these two need no as_value.
    case Kind::Time: return Value(add_duration(temporal.as_time(), d));
    case Kind::LocalTime: return Value(add_duration(temporal.as_local_time(), d));
    case Kind::DateTime: return as_value(add_duration(temporal.as_datetime(), d));
    case Kind::LocalDateTime: return as_value(add_duration(temporal.as_local_datetime(), d));
    case Kind::ExtendedDate: return add_duration(temporal.as_extended_date(), d);
    default: return Value::null();
  }
}

// The order of the rules matters: the list rules come before the temporal ones, so a list plus a
// duration gains an element. Both operands are taken by value, which lets a caller that moves its
// accumulator in have it extended in place.
ExecResult<Value> add_values(Value left, Value right) {
  const Kind l = left.kind();
  const Kind r = right.kind();
  if (l == Kind::Integer && r == Kind::Integer) {
    int64_t sum = 0;
    if (__builtin_add_overflow(left.as_int(), right.as_int(), &sum)) {
      return fail(ExecutionError::integer_overflow("addition"));
    }
    return Value::integer(sum);
  }
  if (l == Kind::Integer && r == Kind::Float) {
    // Integers beyond 2^53 may be rounded by the conversion to double.
    return Value::floating(static_cast<double>(left.as_int()) + right.as_float());
  }
  if (l == Kind::Float && r == Kind::Integer) {
    return Value::floating(left.as_float() + static_cast<double>(right.as_int()));
  }
  if (l == Kind::Float && r == Kind::Float) return Value::floating(left.as_float() + right.as_float());
  if (l == Kind::String && r == Kind::String) {
    // In place when `left` is the only owner of its text (an accumulator).
    if (left.shared_string().use_count() == 1) {
      // A count of 1 also means `right` does not share this text, so the string is never appended
      // to itself here.
      left.string_mut() += right.as_string();
      return left;
    }
    std::string joined;
    joined.reserve(left.as_string().size() + right.as_string().size());
    joined.append(left.as_string()).append(right.as_string());
    return Value::string(std::move(joined));
  }
  if (l == Kind::List && r == Kind::List) {
    const ValueList& tail = right.as_list();
    // When both operands share one payload (x + x), the count is above 1, so list_mut gives `left`
    // its own copy and `tail` still refers to the old list. The insert therefore never reads from
    // the vector it is growing.
    ValueList& items = left.list_mut();
    items.insert(items.end(), tail.begin(), tail.end());
    return left;
  }
  if (l == Kind::List && r != Kind::Null) {
    // A non-list operand becomes one element: [1] + 2 gives [1, 2]. Null is excluded and falls
    // through to the Null result.
    left.list_mut().push_back(std::move(right));
    return left;
  }
  if (r == Kind::List && l != Kind::Null) {
    // Putting an element in front builds a new list, so 1 + [2, 3] gives [1, 2, 3] and the payload
    // of `right` stays untouched.
    ValueList items;
    items.reserve(right.as_list().size() + 1);
    items.push_back(std::move(left));
    const ValueList& tail = right.as_list();
    items.insert(items.end(), tail.begin(), tail.end());
    return Value::list(std::move(items));
  }
  if (is_movable_temporal(l) && r == Kind::Duration) return add_duration(left, right.as_duration());
  // The operands are swapped, so a duration may stand on either side.
  if (l == Kind::Duration && is_movable_temporal(r)) return add_duration(right, left.as_duration());
  if (l == Kind::Duration && r == Kind::Duration) {
    auto sum = add_durations(left.as_duration(), right.as_duration());
    if (!sum) return sum.take_error();
    return Value(*sum);
  }
  return Value::null();
}

}  // namespace kyv
