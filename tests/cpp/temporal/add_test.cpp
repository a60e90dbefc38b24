/*
 * Checks addition of values by turning each result into a short text and comparing it with the
 * expected one. Operands come from small builders, pass through add_values (or add_duration and
 * add_durations), and `show` renders the outcome, so a value, a null and an error are told apart
 * by one string comparison. The tests go from numbers, texts and lists to pairs that have no sum,
 * and then to dates, times and durations at the edges of their ranges. They share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kyv/value/temporal_text.h"
#include "kyv/value/value_add.h"

namespace kyv {
namespace {

using Kind = Value::Kind;

Value date(int32_t y, uint8_t m, uint8_t d) { return Value(DateValue{CivilDate{y, m, d}}); }
Value duration(int64_t months, int64_t days, int64_t seconds, int32_t nanos) {
  return Value(DurationValue{months, days, seconds, nanos});
}
Value list(ValueList items) { return Value::list(std::move(items)); }
// Packs a clock time into seconds since midnight plus nanoseconds: clock(23, 30, 0) gives 23 *
// 3600 + 30 * 60 = 84600 seconds.
TimeOfDay clock(uint32_t h, uint32_t m, uint32_t s, uint32_t nanos = 0) {
  return TimeOfDay{h * 3600 + m * 60 + s, nanos};
}

// A compact text of a result for comparisons: kind and display text, or the error text.
std::string show(const ExecResult<Value>& r) {
  // Errors become text too, so a test can expect a failure with the same comparison as a value.
  // This check must come before r.value() is read.
  if (!r) return "error: " + r.error().to_string();
  const Value& v = r.value();
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Integer: return "int " + std::to_string(v.as_int());
    // std::to_string prints six decimals, so 3.5 reads "3.500000" and smaller differences do not
    // show. Tests that need the exact number read as_float() instead.
    case Kind::Float: return "float " + std::to_string(v.as_float());
    case Kind::String: return "string " + v.as_string();
    case Kind::Date: return "date " + format_date(v.as_date());
    case Kind::Time: return "time " + format_time(v.as_time());
    case Kind::LocalTime: return "localtime " + format_local_time(v.as_local_time());
    case Kind::DateTime: return "datetime " + format_datetime(v.as_datetime());
    case Kind::LocalDateTime: return "localdatetime " + format_local_datetime(v.as_local_datetime());
    case Kind::Duration: {
      // The four parts are printed raw and apart, which makes carries and signs visible: 2.2
      // seconds reads "duration 0 0 2 200000000".
      const DurationValue& d = v.as_duration();
      return "duration " + std::to_string(d.months) + " " + std::to_string(d.days) + " " +
             std::to_string(d.seconds) + " " + std::to_string(d.nanos);
    }
    case Kind::ExtendedDate: return "extdate " + format_extended_date(v.as_extended_date());
    case Kind::List: {
      std::string out = "[";
      // Calls itself for each element, so nested lists print nested. `out` has length 1 only while
      // it holds just the opening bracket, which is how the first element goes without a comma.
      for (const Value& e : v.as_list()) out += (out.size() > 1 ? ", " : "") + show(e);
      return out + "]";
    }
    // Kinds with no case above, such as booleans and maps, give their type name, which cannot
    // match any text the other cases produce.
    default: return std::string("other ") + type_name(v);
  }
}

TEST(AddValuesTest, Numbers) {
  // Two integers stay an integer; a float on either side makes the result a float.
  EXPECT_EQ(show(add_values(Value::integer(40), Value::integer(2))), "int 42");
  EXPECT_EQ(show(add_values(Value::integer(1), Value::floating(2.5))), "float 3.500000");
  EXPECT_EQ(show(add_values(Value::floating(2.5), Value::integer(-1))), "float 1.500000");
  EXPECT_EQ(show(add_values(Value::floating(0.25), Value::floating(0.5))), "float 0.750000");
  auto big = add_values(Value::integer(INT64_MAX), Value::floating(0.0));
  ASSERT_TRUE(big);
  // INT64_MAX is 2^63 - 1, which a double cannot hold, so the conversion rounds it up to 2^63.
  EXPECT_EQ(big->as_float(), 9223372036854775808.0);
  auto nan = add_values(Value::floating(NAN), Value::integer(1));
  ASSERT_TRUE(nan);
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(nan->as_float()));
}

TEST(AddValuesTest, IntegerOverflowIsAnError) {
  const char* overflow = "error: Invalid argument: integer overflow in addition";
  EXPECT_EQ(show(add_values(Value::integer(INT64_MAX), Value::integer(1))), overflow);
  EXPECT_EQ(show(add_values(Value::integer(INT64_MIN), Value::integer(-1))), overflow);
  // Operands of opposite sign cannot overflow, even at both limits: 2^63 - 1 minus 2^63 is -1.
  EXPECT_EQ(show(add_values(Value::integer(INT64_MAX), Value::integer(INT64_MIN))), "int -1");
  EXPECT_EQ(show(add_values(Value::integer(INT64_MAX - 1), Value::integer(1))),
            "int " + std::to_string(INT64_MAX));
}

TEST(AddValuesTest, TextsAndLists) {
  EXPECT_EQ(show(add_values(Value::string("ab"), Value::string("cd"))), "string abcd");
  EXPECT_EQ(show(add_values(Value::string(""), Value::string(""))), "string ");
  EXPECT_EQ(show(add_values(list({Value::integer(1), Value::integer(2)}), list({Value::integer(3)}))),
            "[int 1, int 2, int 3]");
  // Two lists are joined one level deep: the inner list of the right operand stays an element and
  // is not flattened.
  EXPECT_EQ(show(add_values(list({Value::integer(1)}), list({list({Value::integer(2)})}))), "[int 1, [int 2]]");
  // A value that is not a list becomes an element on its own side, in front when it is the left
  // operand and at the end when it is the right.
  EXPECT_EQ(show(add_values(Value::integer(0), list({Value::integer(1)}))), "[int 0, int 1]");
  EXPECT_EQ(show(add_values(list({Value::integer(1)}), Value::string("x"))), "[int 1, string x]");
  EXPECT_EQ(show(add_values(list({}), list({}))), "[]");
  // A duration next to a list follows the list rule as well, even when the list is empty.
  EXPECT_EQ(show(add_values(duration(0, 1, 0, 0), list({}))), "[duration 0 1 0 0]");

  // The operands' payloads are shared copies; adding must not change the other holders.
  const Value shared = list({Value::integer(1)});
  // The same value is passed on both sides, so appending in place would show up in `shared`
  // itself.
  auto doubled = add_values(shared, shared);
  ASSERT_TRUE(doubled);
  EXPECT_EQ(show(doubled), "[int 1, int 1]");
  EXPECT_EQ(shared.as_list().size(), 1u);
  Value keep = list({Value::integer(7)});
  // `alias` is a second holder of the list in `keep`. If add_values appended 8 to that payload
  // directly, `alias` would grow to two elements.
  const Value alias = keep;
  ASSERT_TRUE(add_values(keep, Value::integer(8)));
  EXPECT_EQ(alias.as_list().size(), 1u);
}

TEST(AddValuesTest, PairsWithoutARuleAreNull) {
  // Having no rule is a null result, not an error. Null wins over the list rule: a list plus null
  // is null, not a list with a null appended. Two dates do not add, and neither do an extended
  // local date-time and a duration, in either order.
  const std::pair<Value, Value> pairs[] = {
      {Value::integer(1), Value::string("a")},
      {Value::string("a"), Value::integer(1)},
      {Value::boolean(true), Value::boolean(true)},
      {Value::null(), Value::integer(1)},
      {Value::integer(1), Value::null()},
      {list({Value::integer(1)}), Value::null()},
      {Value::null(), list({Value::integer(1)})},
      {Value::null(), Value::null()},
      {Value::map({}), Value::map({})},
      {Value(ExtendedLocalDateTimeValue{{300000, 1, 1}, 0, 0, 0, 0}), duration(0, 1, 0, 0)},
      {duration(0, 1, 0, 0), Value(ExtendedLocalDateTimeValue{{300000, 1, 1}, 0, 0, 0, 0})},
      {date(2024, 1, 1), date(2024, 1, 1)},
      {date(2024, 1, 1), Value::integer(1)},
      {duration(0, 1, 0, 0), Value::integer(1)},
      {Value::string("a"), duration(0, 1, 0, 0)},
  };
  for (const auto& [l, r] : pairs) {
    // All pairs expect the same text, so the type names in the message are what identify a failing
    // pair.
    EXPECT_EQ(show(add_values(l, r)), "null") << type_name(l) << " + " << type_name(r);
  }
}

TEST(AddValuesTest, DatesByDurations) {
  struct Case {
    Value date;
    DurationValue d;
    const char* result;
  };
  // Months go first, clamped to the end of the month, then days, then the whole days in the
  // seconds. 2024-01-30 plus 1 month and 2 days goes to 02-29 and then 03-02; days first would
  // give 03-01. Seconds and nanoseconds are joined before being cut toward zero to days: 86399 s
  // plus 1000000000 ns is one day, while -23 hours is none. Dates run from -262143-01-01 to
  // 262142-12-31. Leaving that range by months reports an invalid date, by days or seconds a date
  // overflow.
  const Case cases[] = {
      {date(2024, 1, 31), {1, 0, 0, 0}, "date 2024-02-29"},
      {date(2023, 1, 31), {1, 0, 0, 0}, "date 2023-02-28"},
      {date(2024, 3, 31), {-1, 0, 0, 0}, "date 2024-02-29"},
      {date(2024, 2, 29), {12, 0, 0, 0}, "date 2025-02-28"},
      {date(2024, 1, 1), {0, 0, 25 * 3600, 0}, "date 2024-01-02"},
      {date(2024, 1, 1), {0, 0, 23 * 3600, 0}, "date 2024-01-01"},
      {date(2024, 1, 1), {0, 0, -25 * 3600, 0}, "date 2023-12-31"},
      {date(2024, 1, 1), {0, 0, -23 * 3600, -999999999}, "date 2024-01-01"},
      {date(2024, 1, 1), {0, 0, 86399, 1000000000 - 1}, "date 2024-01-01"},
      {date(2024, 1, 1), {0, 0, 86399, 1000000000}, "date 2024-01-02"},
      {date(2024, 1, 30), {1, 2, 0, 0}, "date 2024-03-02"},  // months first, then days
      {date(2024, 12, 31), {0, 1, 0, 0}, "date 2025-01-01"},
      {date(2024, 1, 1), {0, 0, INT64_MAX, 0}, "error: Invalid argument: Date overflow"},
      {date(2024, 1, 1), {0, INT64_MAX, 0, 0}, "error: Invalid argument: Date overflow"},
      {date(2024, 1, 1), {0, INT64_MIN, 0, 0}, "error: Invalid argument: Date overflow"},
      {date(262142, 12, 31), {0, 1, 0, 0}, "error: Invalid argument: Date overflow"},
      {date(-262143, 1, 1), {0, 0, -86400, 0}, "error: Invalid argument: Date overflow"},
      {date(262142, 12, 31), {0, 0, 86399, 0}, "date +262142-12-31"},
      {date(262142, 1, 1), {12, 0, 0, 0}, "error: Invalid argument: Invalid date: year=262143, month=1"},
      {date(-262143, 3, 1), {-3, 0, 0, 0}, "error: Invalid argument: Invalid date: year=-262144, month=12"},
      {date(2024, 1, 1), {INT64_MAX, 0, 0, 0},
       "error: Invalid argument: Invalid date: year=768614336404566674, month=8"},
      // Each step is checked on its own: leaving the range and coming back still fails.
      {date(262142, 12, 1), {0, 40, -40 * 86400, 0}, "error: Invalid argument: Date overflow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(add_values(c.date, Value(c.d))), c.result) << show(c.date);
    // Addition must not depend on which side the duration is on, so every case runs in both
    // orders, the failing ones included.
    EXPECT_EQ(show(add_values(Value(c.d), c.date)), c.result) << "swapped " << show(c.date);
  }
}

TEST(AddValuesTest, TimesWrapAroundTheDay) {
  const Value late = Value(LocalTimeValue{clock(23, 30, 0)});
  EXPECT_EQ(show(add_values(late, duration(0, 0, 3600, 0))), "localtime 00:30:00");
  // A time of day has no date to move, so months and days have no effect; only seconds and
  // nanoseconds count, modulo one day.
  EXPECT_EQ(show(add_values(late, duration(1, 0, 0, 0))), "localtime 23:30:00");
  EXPECT_EQ(show(add_values(late, duration(0, 5, 0, 0))), "localtime 23:30:00");
  // Three whole days drop out, leaving -1 s + 0.5 s, which takes 23:30:00 to 23:29:59.5.
  EXPECT_EQ(show(add_values(duration(0, 0, -86400 * 3 - 1, 500000000), late)), "localtime 23:29:59.5");
  // Reducing the seconds modulo a day before adding avoids overflow. INT64_MAX % 86400 is 55807;
  // with the 84600 seconds of 23:30 that is 140407, which wraps to 54007, or 15:00:07.
  EXPECT_EQ(show(add_values(late, duration(0, 0, INT64_MAX, 999999999))),
            "localtime " + format_local_time(LocalTimeValue{TimeOfDay{
                               static_cast<uint32_t>((INT64_MAX % 86400 + 23 * 3600 + 1800) % 86400),
                               999999999}}));
  // The remainder in C++ takes the sign of the dividend, so INT64_MIN % 86400 is -55808, and a day
  // is added to make it positive. The negative nanoseconds borrow one second, hence the - 1, and
  // leave 1 nanosecond.
  EXPECT_EQ(show(add_values(late, duration(0, 0, INT64_MIN, -999999999))),
            "localtime " + format_local_time(LocalTimeValue{TimeOfDay{
                               static_cast<uint32_t>(((INT64_MIN % 86400 + 86400) + 23 * 3600 + 1800 - 1) % 86400),
                               1}}));
  const Value with_offset = Value(TimeValue{clock(1, 0, 0), 7200});
  // The clock time wraps back past midnight while the offset stays at +02:00.
  EXPECT_EQ(show(add_values(with_offset, duration(0, 0, -7200, 0))), "time 23:00:00+02:00");
}

TEST(AddValuesTest, LocalDateTimes) {
  const Value start = Value(LocalDateTimeValue{CivilDateTime{CivilDate{2024, 1, 31}, clock(23, 0, 0)}});
  EXPECT_EQ(show(add_values(start, duration(1, 0, 0, 0))), "localdatetime 2024-02-29T23:00:00");
  // The month gives 02-29 23:00, the day 03-01 23:00, and the hour then carries over midnight into
  // 03-02.
  EXPECT_EQ(show(add_values(start, duration(1, 1, 3600, 0))), "localdatetime 2024-03-02T00:00:00");
  EXPECT_EQ(show(add_values(start, duration(0, 0, 0, -1))), "localdatetime 2024-01-31T22:59:59.999999999");
  // Seconds and nanoseconds may have opposite signs; they are summed first: 1 s - 1.5 s = -0.5 s.
  EXPECT_EQ(show(add_values(start, duration(0, 0, 1, -1500000000))), "localdatetime 2024-01-31T22:59:59.5");
  EXPECT_EQ(show(add_values(start, duration(0, 0, INT64_MAX, 0))), "error: Invalid argument: Date overflow");
  EXPECT_EQ(show(add_values(start, duration(0, INT64_MIN, 0, 0))), "error: Invalid argument: Date overflow");
  const Value last = Value(LocalDateTimeValue{CivilDateTime{CivilDate{262142, 12, 31}, clock(23, 59, 59)}});
  // Reaches the last nanosecond of the range and still succeeds. One whole second from the same
  // start, as below, crosses into the next year and fails.
  EXPECT_EQ(show(add_values(last, duration(0, 0, 0, 999999999))), "localdatetime +262142-12-31T23:59:59.999999999");
  EXPECT_EQ(show(add_values(last, duration(0, 0, 1, 0))), "error: Invalid argument: Date overflow");
  // The month step fails with its own message, which names the year and month reached, unlike the
  // overflow from seconds above.
  EXPECT_EQ(show(add_values(last, duration(1, 0, 0, 0))),
            "error: Invalid argument: Invalid date: year=262143, month=1");
}

TEST(AddValuesTest, DateTimesKeepTheOffsetAndDropTheZone) {
  DateTimeValue paris;
  // The stored time is UTC: 10:00 with an offset of 7200 seconds is 12:00 local, the time seen in
  // the text below.
  paris.utc = CivilDateTime{CivilDate{2024, 1, 1}, clock(10, 0, 0)};
  paris.offset = 7200;
  paris.timezone_name = DateTimeValue::zone("Africa/Cairo");
  auto moved = add_values(Value(paris), duration(0, 1, 0, 0));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->as_datetime().offset, 7200);
  // The zone name is gone from the result, but the numeric offset stays, so the local time can
  // still be worked out.
  EXPECT_FALSE(moved->as_datetime().has_zone());
  EXPECT_EQ(moved->as_datetime().utc, (CivilDateTime{CivilDate{2024, 1, 2}, clock(10, 0, 0)}));
  EXPECT_EQ(show(moved), "datetime 2024-01-02T12:00+02:00");

  // Month arithmetic runs on the local date: Jan 31 local is still Jan 30 in UTC.
  DateTimeValue early;
  // 23:00 UTC plus one hour is midnight on Jan 31. Adding the month to the UTC date instead would
  // give Feb 29 23:00 UTC, which is Mar 1 local.
  early.utc = CivilDateTime{CivilDate{2024, 1, 30}, clock(23, 0, 0)};
  early.offset = 3600;
  EXPECT_EQ(show(add_values(duration(1, 0, 0, 0), Value(early))), "datetime 2024-02-29T00:00+01:00");

  // The local date-time fits, its UTC instant does not.
  DateTimeValue edge;
  // Half an hour into the first representable day in UTC, and 01:30 local. One hour less is 00:30
  // local, still in range, but 23:30 of the day before in UTC, which is not.
  edge.utc = CivilDateTime{CivilDate{-262143, 1, 1}, clock(0, 30, 0)};
  edge.offset = 3600;
  EXPECT_EQ(show(add_values(Value(edge), duration(0, 0, -3600, 0))),
            "error: Internal error: DateTime conversion failed during DST transition");
  EXPECT_EQ(show(add_values(Value(edge), duration(0, 0, 0, 0))), "datetime -262143-01-01T01:30+01:00");
  // Here the local date-time itself leaves the range, so the plain overflow is reported and not
  // the conversion error above.
  EXPECT_EQ(show(add_values(Value(edge), duration(0, 0, INT64_MIN, 0))), "error: Invalid argument: Date overflow");
}

TEST(AddValuesTest, ExtendedDates) {
  const Value far = Value(ExtendedDateValue{300000, 1, 1});
  // The kind of the result follows its year, not the operand: 1200000 months are 100000 years,
  // which brings 300000 down to 200000, where an ordinary date fits.
  EXPECT_EQ(show(add_values(far, duration(-1200000, 0, 0, 0))), "date +200000-01-01");
  EXPECT_EQ(show(add_values(far, duration(0, 1, 0, 0))), "extdate 300000-01-02");
  EXPECT_EQ(show(add_values(duration(0, 0, 86400 * 2 + 5, 0), far)), "extdate 300000-01-03");
  // Part of a day is cut toward zero, as for ordinary dates: one nanosecond short of a full day
  // back changes nothing.
  EXPECT_EQ(show(add_values(far, duration(0, 0, -86399, -999999999))), "extdate 300000-01-01");
  EXPECT_EQ(show(add_values(far, duration(0, 0, 0, 0))), "extdate 300000-01-01");
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{2000, 1, 31}), duration(1, 0, 0, 0))), "date 2000-02-29");
  // The operand is checked even when the duration is zero. Month 13, Feb 29 in 1900 (not a leap
  // year) and a year above 999999999 are all refused.
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{5, 13, 1}), duration(0, 0, 0, 0))),
            "error: Invalid argument: Invalid extended date");
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{1900, 2, 29}), duration(0, 1, 0, 0))),
            "error: Invalid argument: Invalid extended date");
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{1000000000, 1, 1}), duration(0, 0, 0, 0))),
            "error: Invalid argument: Invalid extended date");
  const char* overflow = "error: Invalid argument: Date overflow";
  // Extended years run from -999999999 to 999999999. Unlike ordinary dates, months that leave the
  // range give the same overflow error as days and seconds.
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{999999999, 12, 1}), duration(1, 0, 0, 0))), overflow);
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{999999999, 12, 31}), duration(0, 1, 0, 0))), overflow);
  EXPECT_EQ(show(add_values(Value(ExtendedDateValue{-999999999, 1, 1}), duration(0, 0, -86400, 0))), overflow);
  EXPECT_EQ(show(add_values(far, duration(INT64_MAX, 0, 0, 0))), overflow);
  EXPECT_EQ(show(add_values(far, duration(0, INT64_MIN, 0, 0))), overflow);
  EXPECT_EQ(show(add_values(far, duration(0, 0, INT64_MAX, 999999999))), overflow);
}

TEST(AddValuesTest, Durations) {
  struct Case {
    DurationValue a, b;
    const char* result;
  };
  // Parts are added one by one, and only nanoseconds carry, into seconds, so that they end up from
  // 0 to 999999999. -1 s plus -0.5 s is therefore stored as -2 s and 500000000 ns. Days never
  // become months. The carry can itself overflow: INT64_MIN seconds less one nanosecond needs a
  // borrow that does not fit. INT64_MAX seconds with nanoseconds that cancel to 0 needs no carry
  // and succeeds.
  const Case cases[] = {
      {{0, 0, 1, 600000000}, {0, 0, 0, 600000000}, "duration 0 0 2 200000000"},
      {{0, 0, -1, 0}, {0, 0, 0, -500000000}, "duration 0 0 -2 500000000"},
      {{1, 2, 3, 4}, {10, 20, 30, 40}, "duration 11 22 33 44"},
      {{0, 0, 0, -999999999}, {0, 0, 0, -999999999}, "duration 0 0 -2 2"},
      {{13, 0, 0, 0}, {-1, 40, 0, 0}, "duration 12 40 0 0"},  // parts stay apart
      {{0, 0, INT64_MAX, 999999999}, {0, 0, 0, -999999999}, "duration 0 0 9223372036854775807 0"},
      {{0, 0, INT64_MIN, 0}, {0, 0, 0, -1}, "error: Invalid argument: integer overflow in addition"},
      {{0, 0, INT64_MAX, 999999999}, {0, 0, 0, 1}, "error: Invalid argument: integer overflow in addition"},
      {{INT64_MAX, 0, 0, 0}, {1, 0, 0, 0}, "error: Invalid argument: integer overflow in addition"},
      {{0, INT64_MIN, 0, 0}, {0, -1, 0, 0}, "error: Invalid argument: integer overflow in addition"},
      {{0, 0, INT64_MAX, 0}, {0, 0, 1, 0}, "error: Invalid argument: integer overflow in addition"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(add_values(Value(c.a), Value(c.b))), c.result);
  }
}

TEST(AddValuesTest, AddDurationEntryPoint) {
  EXPECT_EQ(show(add_duration(date(2024, 1, 1), DurationValue{0, 1, 0, 0})), "date 2024-01-02");
  // A base that takes no duration gives null here too, not an error.
  EXPECT_EQ(show(add_duration(Value::integer(1), DurationValue{0, 1, 0, 0})), "null");
  // add_durations returns the duration itself, not a Value, so its fields are read directly. The
  // nanoseconds reach exactly 1000000000 and carry, leaving 2 s and 0 ns.
  auto sum = add_durations(DurationValue{0, 0, 1, 999999999}, DurationValue{0, 0, 0, 1});
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->seconds, 2);
  EXPECT_EQ(sum->nanos, 0);
}

}  // namespace
}  // namespace kyv
