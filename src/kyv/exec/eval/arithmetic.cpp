/*
 * Computes the arithmetic operators by dispatching on the kinds of the two operands: Integer pairs
 * are checked for overflow, other number pairs are computed as doubles, then come the temporal and
 * duration cases, and what remains is a type error. Seconds and nanoseconds are joined into one
 * 128-bit count of nanoseconds, and normal_form splits that count again and checks its range. A
 * duration taken from a temporal value is negated and then added. Nulls are expected to be
 * filtered out beforehand, as apply_strict does; a null left operand otherwise ends in a type
 * error unless a zero divisor is met first.
 */
#include "kyv/exec/eval/arithmetic.h"

#include <cmath>
#include <limits>
#include <string>

#include "kyv/value/calendar.h"
#include "kyv/value/value_add.h"

namespace kyv {

namespace {

using i128 = __int128;
using ValueKind = Value::Kind;

// Held as 128-bit values so that a wide result can be compared with the 64-bit limits before it is
// narrowed.
constexpr i128 kI64Min = std::numeric_limits<int64_t>::min();
constexpr i128 kI64Max = std::numeric_limits<int64_t>::max();

// The operands appear in the order passed, so subtraction hands over the right one first to read
// "Cannot subtract X from Y".
ExecutionError type_error(std::string a, const Value& l, std::string b, const Value& r) {
  return ExecutionError::type_error(a + type_name(l) + b + type_name(r));
}

// Seconds and nanoseconds of a whole count of nanoseconds: seconds rounded toward
// minus infinity, nanoseconds 0..999,999,999.
ExecResult<DurationValue> normal_form(int64_t months, int64_t days, i128 total_nanos, const char* what) {
  i128 seconds = total_nanos / kNanosPerSecond;
  i128 rest = total_nanos % kNanosPerSecond;
  // C++ division rounds toward zero, so a negative remainder is moved up by one second. For
  // -1,500,000,000 nanoseconds, -1 and -500,000,000 become -2 seconds and 500,000,000 nanoseconds.
  if (rest < 0) {
    rest += kNanosPerSecond;
    seconds -= 1;
  }
  // Checked after the adjustment above, which can itself push the seconds below the 64-bit
  // minimum.
  if (seconds < kI64Min || seconds > kI64Max) return fail(ExecutionError::integer_overflow(what));
  return DurationValue{months, days, static_cast<int64_t>(seconds), static_cast<int32_t>(rest)};
}

Value duration_value(const DurationValue& d) { return Value(d); }

ExecResult<Value> as_value(ExecResult<DurationValue> d) {
  if (!d.ok()) return d.take_error();
  return Value(*d);
}

i128 clock_nanos(const TimeOfDay& t) { return static_cast<i128>(t.secs) * kNanosPerSecond + t.nanos; }

// Nanoseconds counted from the day zero of to_day_time. The count needs 128 bits because 64 bits
// of nanoseconds reach only about 292 years either way.
i128 instant_nanos(const CivilDateTime& dt) {
  const DayTime d = to_day_time(dt);
  return (static_cast<i128>(d.days) * kSecondsPerDay + d.time.secs) * kNanosPerSecond + d.time.nanos;
}

// A difference of two instants; one beyond 64 bits of nanoseconds keeps whole seconds only.
ExecResult<Value> instant_difference(i128 diff) {
  // Two instants 300 years and half a second apart exceed 64 bits of nanoseconds, so the half
  // second is dropped. Rounding is toward zero here, not downward as in normal_form, so swapping
  // the operands only changes the sign.
  if (diff < kI64Min || diff > kI64Max) {
    const i128 seconds = diff / kNanosPerSecond;  // toward zero
    if (seconds < kI64Min || seconds > kI64Max) return fail(ExecutionError::integer_overflow("subtraction"));
    return duration_value(DurationValue{0, 0, static_cast<int64_t>(seconds), 0});
  }
  return as_value(normal_form(0, 0, diff, "subtraction"));
}

// Day number of an ordinary date or a validated extended date.
ExecResult<i128> day_number(const Value& v) {
  // An extended date is validated before its day number is taken, so an impossible one becomes an
  // error and not a wrong number.
  if (v.is(ValueKind::Date)) return static_cast<i128>(days_from_civil(v.as_date().date));
  const ExtendedDateValue& d = v.as_extended_date();
  auto valid = validate_extended_date(d.year, d.month, d.day);
  if (!valid) return fail(ExecutionError::invalid_argument("Invalid extended date"));
  return days_from_civil(*valid);
}

bool is_shiftable(ValueKind k) {
  return k == ValueKind::Date || k == ValueKind::Time || k == ValueKind::LocalTime || k == ValueKind::DateTime ||
         k == ValueKind::LocalDateTime || k == ValueKind::ExtendedDate;
}

// Whole part of a double as an Integer, or an overflow error; NaN becomes 0.
ExecResult<int64_t> whole_part(double x) {
  if (std::isnan(x)) return int64_t{0};
  const double w = std::trunc(x);
  // The upper bound is exclusive because 2^63 is exactly representable as a double but does not
  // fit an Integer. Converting an out-of-range double would be undefined behaviour, and infinities
  // are stopped here too.
  if (!(w >= -9223372036854775808.0 && w < 9223372036854775808.0)) {
    return fail(ExecutionError::integer_overflow("duration scaling"));
  }
  return static_cast<int64_t>(w);
}

// Dividing directly, not multiplying by 1/q, avoids an additional rounding step.
double apply(double x, double q, bool divide) { return divide ? x / q : x * q; }

ExecResult<Value> scale(const DurationValue& d, double q, bool divide) {
  return as_value(scale_duration(d, q, divide));
}

}  // namespace

// Months and days are negated separately, while seconds and nanoseconds are negated as one total.
// So 1 second and 500,000,000 nanoseconds becomes -2 seconds and 500,000,000 nanoseconds, keeping
// the nanoseconds non-negative. The smallest 64-bit months or days value has no positive
// counterpart and gives an overflow error.
ExecResult<DurationValue> negate_duration(const DurationValue& d) {
  int64_t months = 0, days = 0;
  if (__builtin_sub_overflow(int64_t{0}, d.months, &months) || __builtin_sub_overflow(int64_t{0}, d.days, &days)) {
    return fail(ExecutionError::integer_overflow("negation"));
  }
  return normal_form(months, days, -(static_cast<i128>(d.seconds) * kNanosPerSecond) - d.nanos, "negation");
}

// Works from the largest unit down: each unit keeps its whole part and hands its fraction to the
// next. One month times 0.5 gives 0 months and 15.2184375 days, so 15 days are kept and the
// remaining 0.2184375 day becomes about 18,873 seconds.
ExecResult<DurationValue> scale_duration(const DurationValue& d, double q, bool divide) {
  const double m = apply(static_cast<double>(d.months), q, divide);
  auto months = whole_part(m);
  if (!months.ok()) return months.take_error();
  // A NaN is carried on to the smaller units while whole_part turns each into 0, so a NaN factor
  // gives a zero duration.
  const double fm = std::isnan(m) ? m : m - std::trunc(m);
  const double dd = fm * 30.436875 + apply(static_cast<double>(d.days), q, divide);
  auto days = whole_part(dd);
  if (!days.ok()) return days.take_error();
  const double fd = std::isnan(dd) ? dd : dd - std::trunc(dd);
  // The stored nanoseconds join the seconds as a fraction before scaling, so their share is scaled
  // along with them.
  const double s = fd * 86400.0 +
                   apply(static_cast<double>(d.nanos) / 1e9 + static_cast<double>(d.seconds), q, divide);
  auto seconds = whole_part(s);
  if (!seconds.ok()) return seconds.take_error();
  const double fs = std::isnan(s) ? s : s - std::trunc(s);
  const double n = fs * 1e9;
  double t = std::isnan(n) ? 0.0 : std::trunc(n);
  // Makes up for double rounding just short of a whole nanosecond: 4.999 becomes 5, while 4.5 is
  // still cut to 4.
  if (!std::isnan(n) && std::fabs(n - t) > 0.99) t += n >= 0 ? 1.0 : -1.0;
  int32_t nanos = 0;
  if (t >= 2147483647.0) {
    nanos = std::numeric_limits<int32_t>::max();
  } else if (t <= -2147483648.0) {
    nanos = std::numeric_limits<int32_t>::min();
  } else {
    nanos = static_cast<int32_t>(t);
  }
  // The nanoseconds may be negative or a full 1,000,000,000 here, and normal_form carries them
  // into the seconds. For -1.5 seconds, -1 and -500,000,000 come out as -2 and 500,000,000.
  return normal_form(*months, *days, static_cast<i128>(*seconds) * kNanosPerSecond + nanos, "duration scaling");
}

ExecResult<Value> negate_value(Value v) {
  if (v.is(ValueKind::Integer)) {
    int64_t out = 0;
    // Fails for the smallest Integer alone, whose positive counterpart does not fit in 64 bits.
    if (__builtin_sub_overflow(int64_t{0}, v.as_int(), &out)) return fail(ExecutionError::integer_overflow("negation"));
    return Value::integer(out);
  }
  if (v.is(ValueKind::Float)) return Value::floating(-v.as_float());
  return fail(ExecutionError::type_error(std::string("Cannot negate ") + type_name(v)));
}

ExecResult<Value> subtract_values(Value l, Value r) {
  const ValueKind lk = l.kind(), rk = r.kind();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) {
    int64_t out = 0;
    if (__builtin_sub_overflow(l.as_int(), r.as_int(), &out)) return fail(ExecutionError::integer_overflow("subtraction"));
    return Value::integer(out);
  }
  // At least one operand is a Float here, so an Integer beyond 2^53 may lose its lowest digits in
  // the conversion.
  if (l.is_number() && r.is_number()) {
    const double a = lk == ValueKind::Integer ? static_cast<double>(l.as_int()) : l.as_float();
    const double b = rk == ValueKind::Integer ? static_cast<double>(r.as_int()) : r.as_float();
    return Value::floating(a - b);
  }
  const bool l_date = lk == ValueKind::Date || lk == ValueKind::ExtendedDate;
  const bool r_date = rk == ValueKind::Date || rk == ValueKind::ExtendedDate;
  // The difference is given in days alone, never in months: 1 March 2023 minus 31 January 2023 is
  // 29 days.
  if (l_date && r_date) {
    auto a = day_number(l);
    if (!a.ok()) return a.take_error();
    auto b = day_number(r);
    if (!b.ok()) return b.take_error();
    return duration_value(DurationValue{0, static_cast<int64_t>(*a - *b), 0, 0});
  }
  if (lk == ValueKind::Time && rk == ValueKind::Time) {
    // Both offsets count: the times are compared as instants of one day in UTC.
    const i128 a = clock_nanos(l.as_time().time) - static_cast<i128>(l.as_time().offset) * kNanosPerSecond;
    const i128 b = clock_nanos(r.as_time().time) - static_cast<i128>(r.as_time().offset) * kNanosPerSecond;
    // The result is not wrapped into one day. 12:00 at offset +02:00 is 10:00 UTC, so subtracting
    // 11:00 at offset zero gives -3,600 seconds.
    return as_value(normal_form(0, 0, a - b, "subtraction"));
  }
  if (lk == ValueKind::LocalTime && rk == ValueKind::LocalTime) {
    return as_value(normal_form(0, 0, clock_nanos(l.as_local_time().time) - clock_nanos(r.as_local_time().time),
                                "subtraction"));
  }
  if (lk == ValueKind::DateTime && rk == ValueKind::DateTime) {
    // Both sides are read in UTC, so the same instant written in two zones differs by zero.
    return instant_difference(instant_nanos(l.as_datetime().utc) - instant_nanos(r.as_datetime().utc));
  }
  if (lk == ValueKind::LocalDateTime && rk == ValueKind::LocalDateTime) {
    return instant_difference(instant_nanos(l.as_local_datetime().datetime) -
                              instant_nanos(r.as_local_datetime().datetime));
  }
  if (lk == ValueKind::Duration && rk == ValueKind::Duration) {
    const DurationValue& a = l.as_duration();
    const DurationValue& b = r.as_duration();
    int64_t months = 0, days = 0, seconds = 0;
    // Each part is subtracted on its own, so a month is never turned into days. Only nanoseconds
    // borrow from seconds: 3.2 seconds minus 1.5 seconds is first 2 seconds and -300,000,000
    // nanoseconds, then 1 second and 700,000,000.
    if (__builtin_sub_overflow(a.months, b.months, &months) || __builtin_sub_overflow(a.days, b.days, &days) ||
        __builtin_sub_overflow(a.seconds, b.seconds, &seconds)) {
      return fail(ExecutionError::integer_overflow("subtraction"));
    }
    return as_value(normal_form(months, days,
                                static_cast<i128>(seconds) * kNanosPerSecond + (int64_t{a.nanos} - b.nanos),
                                "subtraction"));
  }
  // Only the left side may be the temporal value; a duration minus a date falls through to the
  // type error.
  if (is_shiftable(lk) && rk == ValueKind::Duration) {
    auto negated = negate_duration(r.as_duration());
    if (!negated.ok()) return negated.take_error();
    return add_duration(l, *negated);
  }
  return fail(type_error("Cannot subtract ", r, " from ", l));
}

ExecResult<Value> multiply_values(Value l, Value r) {
  const ValueKind lk = l.kind(), rk = r.kind();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) {
    int64_t out = 0;
    if (__builtin_mul_overflow(l.as_int(), r.as_int(), &out)) {
      return fail(ExecutionError::integer_overflow("multiplication"));
    }
    return Value::integer(out);
  }
  if (l.is_number() && r.is_number()) {
    const double a = lk == ValueKind::Integer ? static_cast<double>(l.as_int()) : l.as_float();
    const double b = rk == ValueKind::Integer ? static_cast<double>(r.as_int()) : r.as_float();
    return Value::floating(a * b);
  }
  // The duration may stand on either side. With two durations the other one is taken as the
  // factor, matches neither number case and ends in the type error.
  const Value* duration = lk == ValueKind::Duration ? &l : rk == ValueKind::Duration ? &r : nullptr;
  const Value* factor = duration == &l ? &r : &l;
  if (duration != nullptr && factor->is(ValueKind::Integer)) {
    const int64_t k = factor->as_int();
    const DurationValue& d = duration->as_duration();
    if (k == 1) return *duration;
    int64_t months = 0, days = 0;
    i128 total = 0;
    // An Integer factor is applied exactly, without doubles. For 1.5 seconds times 3, the total of
    // 4,500,000,000 nanoseconds becomes 4 seconds and 500,000,000 nanoseconds. The 128-bit product
    // can overflow as well and is therefore checked.
    if (__builtin_mul_overflow(d.months, k, &months) || __builtin_mul_overflow(d.days, k, &days) ||
        __builtin_mul_overflow(static_cast<i128>(d.seconds) * kNanosPerSecond + d.nanos, static_cast<i128>(k),
                               &total)) {
      return fail(ExecutionError::integer_overflow("multiplication"));
    }
    return as_value(normal_form(months, days, total, "multiplication"));
  }
  if (duration != nullptr && factor->is(ValueKind::Float)) {
    // Returning the duration itself spares it the trip through doubles, which could round large
    // parts.
    if (factor->as_float() == 1.0) return *duration;
    return scale(duration->as_duration(), factor->as_float(), false);
  }
  return fail(type_error("Cannot multiply ", l, " and ", r));
}

ExecResult<Value> divide_values(Value l, Value r) {
  const ValueKind lk = l.kind(), rk = r.kind();
  // Tested before the kinds of the left operand, so 1.5 / 0 is null as well. A Float zero is not
  // caught here: a number divided by 0.0 follows floating-point rules to an infinity or NaN.
  if (rk == ValueKind::Integer && r.as_int() == 0) return Value::null();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) {
    // The one Integer quotient that does not fit in 64 bits; computing it in C++ would be
    // undefined behaviour.
    if (l.as_int() == std::numeric_limits<int64_t>::min() && r.as_int() == -1) {
      return fail(ExecutionError::integer_overflow("division"));
    }
    // Rounds toward zero: -7 / 2 is -3.
    return Value::integer(l.as_int() / r.as_int());
  }
  if (l.is_number() && r.is_number()) {
    const double a = lk == ValueKind::Integer ? static_cast<double>(l.as_int()) : l.as_float();
    const double b = rk == ValueKind::Integer ? static_cast<double>(r.as_int()) : r.as_float();
    return Value::floating(a / b);
  }
  if (lk == ValueKind::Duration && rk == ValueKind::Integer) {
    if (r.as_int() == 1) return l;
    // Unlike multiplication by an Integer, this goes through doubles, since a quotient can leave
    // fractions that must flow into the smaller units.
    return scale(l.as_duration(), static_cast<double>(r.as_int()), true);
  }
  if (lk == ValueKind::Duration && rk == ValueKind::Float) {
    const double q = r.as_float();
    if (q == 0.0) return Value::null();
    if (q == 1.0) return l;
    return scale(l.as_duration(), q, true);
  }
  return fail(type_error("Cannot divide ", l, " by ", r));
}

ExecResult<Value> modulo_values(Value l, Value r) {
  const ValueKind lk = l.kind(), rk = r.kind();
  // Here a Float zero gives null too, unlike in the division of numbers, where it follows
  // floating-point rules.
  if ((rk == ValueKind::Integer && r.as_int() == 0) || (rk == ValueKind::Float && r.as_float() == 0.0)) return Value::null();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) {
    if (r.as_int() == -1) return Value::integer(0);  // also the smallest Integer, without overflow
    // The result takes the sign of the left operand: -7 % 3 is -1. The same holds for fmod below.
    return Value::integer(l.as_int() % r.as_int());
  }
  if (l.is_number() && r.is_number()) {
    const double a = lk == ValueKind::Integer ? static_cast<double>(l.as_int()) : l.as_float();
    const double b = rk == ValueKind::Integer ? static_cast<double>(r.as_int()) : r.as_float();
    return Value::floating(std::fmod(a, b));
  }
  return fail(type_error("Cannot compute ", l, " % ", r));
}

// Two Integers also give a Float, so 2 ^ 3 is 8.0 and a large result loses precision instead of
// raising an overflow error.
ExecResult<Value> power_values(Value l, Value r) {
  if (l.is_number() && r.is_number()) {
    const double a = l.is(ValueKind::Integer) ? static_cast<double>(l.as_int()) : l.as_float();
    const double b = r.is(ValueKind::Integer) ? static_cast<double>(r.as_int()) : r.as_float();
    return Value::floating(std::pow(a, b));
  }
  return fail(type_error("Cannot compute ", l, " ^ ", r));
}

}  // namespace kyv
