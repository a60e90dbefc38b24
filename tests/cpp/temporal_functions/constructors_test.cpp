// date, time, localtime, datetime and localdatetime from maps and other temporal values,
// and the current-time forms.
#include "kyv/functions/temporal/statement_clock.h"
#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

// Every test here sees the same "now": 2024-06-15T10:30:45.5Z.
class Constructors : public ::testing::Test {
 protected:
  // The second count is 10 * 3600 + 30 * 60 + 45 = 37845, and the other number is nanoseconds, so
  // 500000000 gives the .5 in the expected texts. The cases below that use the current time depend
  // on this pin.
  void SetUp() override { set_statement_clock(StatementInstant{CivilDate{2024, 6, 15}, TimeOfDay{37845, 500000000}}); }
  // The clock is state outside the fixture, so without this the pinned instant would leak into
  // whichever test runs next.
  void TearDown() override { clear_statement_clock(); }
};

// The bare names and the .statement, .transaction and .realtime forms must agree on one instant
// and differ only in how much of it they keep. A lone null to date.transaction gives null, while
// two nulls or an integer hit the argument check, so a single null has to be let through before
// "takes no arguments" is reported.
TEST_F(Constructors, CurrentValuesShareTheStatementInstant) {
  expect_cases({
      {"date", {}, "DATE 2024-06-15"},
      {"date.statement", {}, "DATE 2024-06-15"},
      {"time.realtime", {}, "TIME 10:30:45.5Z"},
      {"localtime.transaction", {}, "LOCAL TIME 10:30:45.5"},
      {"datetime", {}, "DATE TIME 2024-06-15T10:30:45.5Z"},
      {"localdatetime.realtime", {}, "LOCAL DATE TIME 2024-06-15T10:30:45.5"},
      {"date.transaction", {N()}, "null"},
      {"date.transaction", {N(), N()}, "error: Invalid argument: date.transaction() takes no arguments"},
      {"time.statement", {I(1)}, "error: Invalid argument: time.statement() takes no arguments"},
      {"localdatetime.transaction", {I(1)},
       "error: Invalid argument: localdatetime.transaction() takes no arguments"},
      {"date", {I(1), I(2)}, "error: Invalid argument: date() takes 0 or 1 arguments"},
  });
}

// Uses TEST and not the fixture, because a clock pinned by SetUp would hide how the first unpinned
// read behaves.
TEST(StatementClock, ReadsOnceUntilCleared) {
  clear_statement_clock();
  // With nothing pinned, the first read has to fix the instant and the second has to return it
  // again. Reading the system clock twice could give different nanoseconds and fail the time
  // comparison below.
  const StatementInstant a = statement_now();
  const StatementInstant b = statement_now();
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.time, b.time);
  // Setting replaces the instant captured by the reads above, with no clear needed in between. The
  // extra parentheses around CivilDate in the checks keep the macro from splitting its argument at
  // the commas inside the braces.
  set_statement_clock(StatementInstant{CivilDate{2000, 1, 1}, TimeOfDay{}});
  EXPECT_EQ(statement_now().date, (CivilDate{2000, 1, 1}));
  clear_statement_clock();
  // After a clear the date must come from the real clock again, so this holds as long as the
  // machine's date isn't 2000-01-01.
  EXPECT_NE(statement_now().date, (CivilDate{2000, 1, 1}));
  // The read just above captured an instant of its own, which is dropped here so that later tests
  // start without one.
  clear_statement_clock();
}

// A "date" base supplies whatever the map leaves out, including positions within a larger unit.
// May is the second month of its quarter, so quarter 1 over 2024-05-15 gives the second month of
// that quarter, 2024-02-15. The same base is a Wednesday, so week 1 gives the Wednesday
// 2024-01-03. Without a base, a missing month or day becomes 1 and a missing year comes out as
// 2024 under the pinned clock, but a week date insists on its year.
TEST_F(Constructors, DateFromMaps) {
  // Bounds follow the actual calendar: quarter 1 of 2024 has 31 + 29 + 31 = 91 days, so
  // dayOfQuarter 91 passes and 92 fails. Week 53 of 2021 is within 1-53 but that year has only 52
  // ISO weeks, so a second check refuses it. Year 5000000 is divisible by 400 and has a 29
  // February; 5000001 doesn't. A DateTime gives its local date: 23:00-05:00 stays on 15 May
  // although it is already 16 May in UTC.
  expect_cases({
      {"date", {M({{"year", I(2024)}, {"week", I(1)}})}, "DATE 2024-01-01"},
      {"date", {M({{"year", I(2024)}, {"ordinalDay", I(60)}})}, "DATE 2024-02-29"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(3)}, {"dayOfQuarter", I(1)}})}, "DATE 2024-07-01"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(1)}, {"dayOfQuarter", I(91)}})}, "DATE 2024-03-31"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(1)}, {"dayOfQuarter", I(92)}})},
       "error: Invalid argument: dayOfQuarter 92 is out of range for quarter 1"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(1)}, {"dayOfQuarter", I(0)}})},
       "error: Invalid argument: dayOfQuarter 0 is out of range for quarter 1"},
      {"date", {M({{"date", D("2024-05-15")}, {"quarter", I(1)}})}, "DATE 2024-02-15"},
      {"date", {M({{"date", D("2024-05-15")}, {"week", I(1)}})}, "DATE 2024-01-03"},
      {"date", {M({{"date", D("2024-05-15")}, {"day", I(31)}})}, "DATE 2024-05-31"},
      {"date", {M({{"date", I(1)}})}, "error: Invalid argument: date parameter must be a Date, DateTime, or LocalDateTime"},
      {"date", {M({{"month", I(6)}})}, "DATE 2024-06-01"},
      {"date", {M({})}, "DATE 2024-01-01"},
      {"date", {M({{"year", I(5000000)}, {"month", I(2)}, {"day", I(29)}})}, "DATE 5000000-02-29"},
      {"date", {M({{"year", I(5000001)}, {"month", I(2)}, {"day", I(29)}})},
       "error: Invalid argument: Invalid day 29 for year 5000001 month 2"},
      {"date", {M({{"year", I(2023)}, {"month", I(2)}, {"day", I(29)}})},
       "error: Invalid argument: Invalid date: year=2023, month=2, day=29"},
      {"date", {M({{"year", I(2024)}, {"month", I(-1)}})}, "error: Invalid argument: Invalid date: year=2024, month=-1, day=1"},
      {"date", {M({{"year", I(2024)}, {"week", I(1)}, {"dayOfWeek", I(0)}})},
       "error: Invalid argument: dayOfWeek must be 1-7, got 0"},
      {"date", {M({{"year", I(2024)}, {"week", I(-1)}})}, "error: Invalid argument: week must be 1-53, got -1"},
      {"date", {M({{"year", I(2021)}, {"week", I(53)}})},
       "error: Invalid argument: Invalid ISO week date: year=2021, week=53, dayOfWeek=1"},
      {"date", {M({{"week", I(3)}})}, "error: Invalid argument: week date requires 'year'"},
      {"date", {LDT("2024-05-15T23:00")}, "DATE 2024-05-15"},
      {"date", {DT("2024-05-15T23:00-05:00")}, "DATE 2024-05-15"},
      {"date", {D("+1000000-01-01")},
       "error: Invalid argument: date() requires a string, map, Date, DateTime, or LocalDateTime"},
  });
}

// A field of the wrong kind is refused instead of being dropped; a null field counts as absent.
TEST_F(Constructors, WrongKindFieldsAreRefusedNullFieldsAreAbsent) {
  // The presence of a key picks the form of the date even when its value is null. A null week
  // beside a year therefore still asks for a week date and then fails for lack of 'week', instead
  // of falling back to 1 January; over a "date" base it is refused as a non-integer. A null
  // dayOfWeek just defaults to Monday, so week 2 of 2021 gives 2021-01-11. Floats are refused even
  // when whole, as 2024.0 shows.
  expect_cases({
      {"date", {M({{"year", I(2024)}, {"day", N()}})}, "DATE 2024-01-01"},
      {"date", {M({{"year", I(2024)}, {"month", N()}, {"day", I(5)}})}, "DATE 2024-01-05"},
      {"date", {M({{"year", N()}, {"month", I(6)}})}, "DATE 2024-06-01"},
      {"date", {M({{"year", I(2021)}, {"week", I(2)}, {"dayOfWeek", N()}})}, "DATE 2021-01-11"},
      {"date", {M({{"year", I(2024)}, {"week", N()}})}, "error: Invalid argument: week date requires 'week'"},
      {"date", {M({{"date", D("2024-05-15")}, {"week", N()}})}, "error: Invalid argument: week must be an integer"},
      {"date", {M({{"year", N()}, {"ordinalDay", I(3)}})}, "error: Invalid argument: ordinal date requires 'year'"},
      {"localdatetime", {M({{"year", I(2024)}, {"hour", N()}, {"minute", I(5)}})}, "LOCAL DATE TIME 2024-01-01T00:05:00"},
      {"time", {M({{"hour", I(1)}, {"millisecond", N()}})}, "TIME 01:00:00Z"},
      {"date", {M({{"year", I(2024)}, {"month", S("6")}})}, "error: Invalid argument: month must be an integer"},
      {"date", {M({{"year", F(2024.0)}})}, "error: Invalid argument: year must be an integer"},
      {"date", {M({{"year", I(2024)}, {"week", S("1")}})}, "error: Invalid argument: week must be an integer"},
      {"time", {M({{"hour", I(1)}, {"millisecond", F(1.5)}})}, "error: Invalid argument: millisecond must be an integer"},
      {"localdatetime", {M({{"year", I(2024)}, {"hour", S("1")}})}, "error: Invalid argument: hour must be an integer"},
      {"datetime", {M({{"year", I(2024)}, {"day", S("x")}})}, "error: Invalid argument: day must be an integer"},
  });
}

// Years beyond the extended range are refused with one clear message.
TEST_F(Constructors, YearsBeyondTheExtendedRange) {
  // One text serves the calendar, ordinal, quarter and week forms, so the year has to be checked
  // before any of them does its own arithmetic. The limit -999999999 itself is accepted by date().
  // localdatetime() from a map has a narrower range: year 300000 passes the first check but is
  // then refused as an invalid date, with month and day shown at their default of 1.
  const std::string refused = "error: Invalid argument: Year 1000000000 is out of range (-999999999 to 999999999)";
  expect_cases({
      {"date", {M({{"year", I(1000000000)}})}, refused},
      {"date", {M({{"year", I(1000000000)}, {"ordinalDay", I(1)}})}, refused},
      {"date", {M({{"year", I(1000000000)}, {"quarter", I(1)}})}, refused},
      {"date", {M({{"year", I(1000000000)}, {"week", I(1)}})}, refused},
      {"localdatetime", {M({{"year", I(1000000000)}})}, refused},
      {"date", {M({{"year", I(INT64_MAX)}})},
       "error: Invalid argument: Year 9223372036854775807 is out of range (-999999999 to 999999999)"},
      {"date", {M({{"year", I(-999999999)}, {"month", I(1)}, {"day", I(1)}})}, "DATE -999999999-01-01"},
      {"localdatetime", {M({{"year", I(300000)}})}, "error: Invalid argument: Invalid date: year=300000, month=1, day=1"},
  });
}

// A base with an offset is converted to the new timezone first, then explicit fields override.
// 10:00+01:00 is 09:00Z, hence 12:00+03:00, and adding hour 10 turns that into 10:00+03:00. With
// no date to carry into, 23:00Z at +02:00 wraps round to 01:00. Giving a millisecond replaces the
// whole fraction of the base, so .25 becomes .007 and not .257.
TEST_F(Constructors, TimeAndLocalTime) {
  // localtime() drops the offset without shifting the clock, so 12:00+01:00 stays 12:00. time()
  // keeps the offset of a DateTime and gives Z to a value that has none.
  expect_cases({
      {"time", {M({{"hour", I(23)}, {"minute", I(59)}, {"second", I(58)}, {"nanosecond", I(1500000000)}})},
       "error: Invalid argument: Invalid time: hour=23, minute=59, second=58, nanosecond=1500000000"},
      {"time", {M({{"time", T("10:00+01:00")}, {"timezone", S("+03:00")}})}, "TIME 12:00:00+03:00"},
      {"time", {M({{"time", T("10:00+01:00")}, {"timezone", S("+03:00")}, {"hour", I(10)}})}, "TIME 10:00:00+03:00"},
      {"time", {M({{"time", T("23:00+00:00")}, {"timezone", S("+02:00")}})}, "TIME 01:00:00+02:00"},
      {"time", {M({{"time", LT("10:15:30.25")}, {"millisecond", I(7)}})}, "TIME 10:15:30.007Z"},
      {"time", {M({{"time", D("2024-01-01")}})},
       "error: Invalid argument: time parameter must be a Time, DateTime, LocalTime, or LocalDateTime"},
      {"time", {M({{"timezone", I(5)}})}, "error: Invalid argument: timezone must be a string"},
      // A zone's offset is the one in force at the base value's own instant.
      {"time", {M({{"time", DT("2024-01-15T12:00Z")}, {"timezone", S("Europe/Paris")}})}, "TIME 13:00:00+01:00"},
      {"time", {M({{"time", DT("2024-07-15T12:00Z")}, {"timezone", S("Europe/Paris")}})}, "TIME 14:00:00+02:00"},
      {"time", {DT("2024-07-15T12:00+02:00[Europe/Paris]")}, "TIME 12:00:00+02:00"},
      {"time", {LDT("2024-07-15T12:00")}, "TIME 12:00:00Z"},
      {"localtime", {T("12:00+01:00")}, "LOCAL TIME 12:00:00"},
      {"localtime", {M({{"time", DT("2024-07-15T12:00+02:00")}, {"minute", I(5)}})}, "LOCAL TIME 12:05:00"},
      {"localtime", {D("2024-01-01")},
       "error: Invalid argument: localtime() requires a string, map, LocalTime, Time, DateTime, or LocalDateTime"},
  });
}

// A nanosecond count of 1000000000 or more stands for a leap second and is accepted here after
// second 59; the previous test shows it refused after second 58.
TEST_F(Constructors, LeapSecondFromFields) {
  auto leap = call("time", {M({{"hour", I(23)}, {"minute", I(59)}, {"second", I(59)}, {"nanosecond", I(1500000000)}})});
  ASSERT_TRUE(leap.ok());
  // 23:59:59 is second 86399 of the day. The extra second must stay in the nanosecond field and
  // not carry over to midnight, which comparing the raw fields shows directly.
  EXPECT_EQ(leap.value().as_time().time, (TimeOfDay{86399, 1500000000}));
}

// Wall-clock fields are resolved in the named zone. In Paris 02:30 on 2024-03-31 is skipped by the
// clock change and refused, while 02:30 on 2024-10-27 occurs twice and takes the earlier offset,
// +02:00. Overriding the month of a Paris base keeps the clock at 12:00 but works the offset out
// again, so January's +01:00 becomes +02:00 in July.
TEST_F(Constructors, LocalDateTimeAndDateTimeFromMaps) {
  // Without a "timezone", the offset of a "time" base is adopted, as +05:00 is here; a LocalTime
  // base leaves the result at Z. An ordinalDay next to a "date" base leaves that date unchanged.
  expect_cases({
      {"localdatetime", {M({})}, "LOCAL DATE TIME 2024-01-01T00:00:00"},
      {"datetime", {M({})}, "DATE TIME 2024-01-01T00:00Z"},
      {"localdatetime", {M({{"date", D("2024-05-15")}, {"hour", I(10)}})}, "LOCAL DATE TIME 2024-05-15T10:00:00"},
      {"localdatetime", {M({{"date", D("2024-05-15")}, {"ordinalDay", I(1)}})}, "LOCAL DATE TIME 2024-05-15T00:00:00"},
      {"localdatetime", {M({{"year", I(2024)}, {"ordinalDay", I(100)}, {"hour", I(1)}})}, "LOCAL DATE TIME 2024-04-09T01:00:00"},
      {"datetime", {M({{"year", I(2024)}, {"month", I(3)}, {"day", I(31)}, {"hour", I(2)}, {"minute", I(30)},
                       {"timezone", S("Europe/Paris")}})},
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      {"datetime", {M({{"year", I(2024)}, {"month", I(10)}, {"day", I(27)}, {"hour", I(2)}, {"minute", I(30)},
                       {"timezone", S("Europe/Paris")}})},
       "DATE TIME 2024-10-27T02:30+02:00[Europe/Paris]"},
      {"datetime", {M({{"date", D("2024-06-01")}, {"time", T("10:00+05:00")}})}, "DATE TIME 2024-06-01T10:00+05:00"},
      {"datetime", {M({{"date", D("2024-06-01")}, {"time", LT("10:00")}})}, "DATE TIME 2024-06-01T10:00Z"},
      {"datetime", {M({{"datetime", DT("2024-06-01T10:00:00+02:00")}, {"timezone", S("+05:00")}})},
       "DATE TIME 2024-06-01T13:00+05:00"},
      {"datetime", {M({{"datetime", DT("2024-01-10T12:00+01:00[Europe/Paris]")}, {"month", I(7)}})},
       "DATE TIME 2024-07-10T12:00+02:00[Europe/Paris]"},
      {"datetime", {M({{"datetime", DT("2024-01-10T12:00+01:00[Europe/Paris]")}, {"timezone", S("+01:00")}})},
       "DATE TIME 2024-01-10T12:00+01:00"},
      {"datetime", {M({{"datetime", D("2024-01-01")}})},
       "error: Invalid argument: datetime parameter must be a DateTime or LocalDateTime"},
      {"localdatetime", {M({{"datetime", D("2024-01-01")}})},
       "error: Invalid argument: datetime parameter must be a LocalDateTime or DateTime"},
      {"datetime", {D("2024-06-01")}, "error: Invalid argument: datetime() requires a string, map, DateTime, or LocalDateTime"},
      {"localdatetime", {D("2024-06-01")},
       "error: Invalid argument: localdatetime() requires a string, map, LocalDateTime, or DateTime"},
      {"datetime", {LDT("2024-06-01T10:00")}, "DATE TIME 2024-06-01T10:00Z"},
      {"localdatetime", {DT("2024-06-01T23:30-05:00")}, "LOCAL DATE TIME 2024-06-01T23:30:00"},
  });
}

// The instant of a "datetime" base is converted first, so its date moves with its time;
// explicit fields then override the converted wall-clock values.
TEST_F(Constructors, DateTimeBaseIsConvertedBeforeOverrides) {
  // The order shows when the conversion crosses midnight: 23:00Z is 01:00 on 2 June at +02:00, so
  // hour 5 lands on 2 June and day 10 keeps 01:00. The last case must not be rebuilt from its wall
  // clock. 01:30Z is the second 02:30 in Paris, at +01:00, and resolving 02:30 from fields would
  // choose +02:00, an hour earlier.
  expect_cases({
      {"datetime", {M({{"datetime", DT("2024-06-01T23:00:00Z")}, {"timezone", S("+02:00")}})},
       "DATE TIME 2024-06-02T01:00+02:00"},
      {"datetime", {M({{"datetime", DT("2024-06-01T23:00:00Z")}, {"timezone", S("Asia/Tokyo")}})},
       "DATE TIME 2024-06-02T08:00+09:00[Asia/Tokyo]"},
      {"datetime", {M({{"datetime", DT("2024-06-01T23:00:00Z")}, {"timezone", S("+02:00")}, {"hour", I(5)}})},
       "DATE TIME 2024-06-02T05:00+02:00"},
      {"datetime", {M({{"datetime", DT("2024-06-01T23:00:00Z")}, {"timezone", S("+02:00")}, {"day", I(10)}})},
       "DATE TIME 2024-06-10T01:00+02:00"},
      // The zone's offset is taken at the instant itself: winter in Paris for a January value.
      {"datetime", {M({{"datetime", DT("2024-01-15T12:00Z")}, {"timezone", S("Europe/Paris")}})},
       "DATE TIME 2024-01-15T13:00+01:00[Europe/Paris]"},
      // The later of two repeated wall-clock times stays that instant.
      {"datetime", {M({{"datetime", DT("2024-10-27T01:30Z")}, {"timezone", S("Europe/Paris")}})},
       "DATE TIME 2024-10-27T02:30+01:00[Europe/Paris]"},
  });
}

}  // namespace
}  // namespace kyv::ttest
