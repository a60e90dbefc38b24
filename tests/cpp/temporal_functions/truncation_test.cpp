// truncate and the five X.truncate forms.
#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

// A week starts on Monday: 2024-06-13 is a Thursday and goes back to June 10. A weekyear starts at
// the Monday of ISO week 1, which can lie two calendar years back: 2021-01-01 still belongs to
// week 53 of 2020, and that ISO year began on 2019-12-30.
TEST(Truncation, DateUnits) {
  // Decades and centuries drop the remainder toward zero, so year -15 gives -10, not -20, and year
  // -5 gives 0. Fields of the map are applied after truncation: June 15 first becomes June 1, then
  // day 31 is refused because June has 30 days, and dayOfWeek 7 moves from Monday June 10 to
  // Sunday June 16.
  expect_cases({
      {"truncate", {S("week"), D("2024-06-13")}, "DATE 2024-06-10"},
      {"truncate", {S("quarter"), D("2024-08-15")}, "DATE 2024-07-01"},
      {"truncate", {S("weekyear"), D("2021-01-01")}, "DATE 2019-12-30"},
      {"truncate", {S("day"), D("2024-06-13")}, "DATE 2024-06-13"},
      {"truncate", {S("decade"), D("1999-12-31")}, "DATE 1990-01-01"},
      {"truncate", {S("century"), D("1999-12-31")}, "DATE 1900-01-01"},
      {"truncate", {S("millennium"), D("1999-12-31")}, "DATE 1000-01-01"},
      {"truncate", {S("decade"), D("-0015-06-01")}, "DATE -0010-01-01"},
      {"truncate", {S("decade"), D("-0005-06-01")}, "DATE 0000-01-01"},
      {"truncate", {S("century"), D("-0150-06-01")}, "DATE -0100-01-01"},
      {"truncate", {S("Month"), D("2024-06-15"), M({{"day", I(31)}})}, "error: Invalid argument: Invalid date: 2024-6-31"},
      {"truncate", {S("week"), D("2024-06-13"), M({{"dayOfWeek", I(7)}})}, "DATE 2024-06-16"},
      {"truncate", {S("week"), D("2024-06-13"), M({{"dayOfWeek", I(0)}})}, "error: Invalid argument: dayOfWeek must be 1-7"},
      {"truncate", {S("year"), D("2024-06-13"), M({{"year", S("2020")}})}, "error: Invalid argument: year must be integer"},
      {"truncate", {S("year"), D("2024-06-13"), M({{"year", I(-1000000000)}})},
       "error: Invalid argument: Year -1000000000 is out of range (-999999999 to 999999999)"},
      {"truncate", {S("week"), D("-262143-01-01")},
       "error: Invalid argument: Truncated date lies outside the supported range"},
  });
}

// Unit names ignore case but must otherwise match exactly, so HOUR works and the plural is
// refused. Date units are refused for values that hold only a time.
TEST(Truncation, TimeUnits) {
  // A nanosecond field adds to the part that truncation kept: 123456789 is cut to 123000000 and
  // then becomes 123000005. A value of 1000000000 is refused, not carried into the next second.
  // Plain truncate leaves the offset of a time alone even when the map has a timezone, while
  // time.truncate replaces the offset and keeps the clock time, so 12:34 UTC becomes 12:34+01:00
  // and not 13:34+01:00.
  expect_cases({
      {"truncate", {S("HOUR"), LT("12:34:56.789")}, "LOCAL TIME 12:00:00"},
      {"truncate", {S("hours"), LT("12:34")}, "error: Invalid argument: Invalid truncate unit 'hours' for localtime"},
      {"truncate", {S("week"), T("12:34Z")}, "error: Invalid argument: Invalid truncate unit 'week' for time"},
      {"truncate", {S("millisecond"), LT("12:34:56.123456789")}, "LOCAL TIME 12:34:56.123"},
      {"truncate", {S("millisecond"), LT("12:34:56.123456789"), M({{"nanosecond", I(5)}})}, "LOCAL TIME 12:34:56.123000005"},
      {"truncate", {S("microsecond"), LT("12:34:56.123456789")}, "LOCAL TIME 12:34:56.123456"},
      {"truncate", {S("second"), LT("12:34:56.5"), M({{"nanosecond", I(1000000000)}})},
       "error: Invalid argument: Invalid time: 12:34:56.1000000000"},
      {"truncate", {S("second"), T("12:34:56+02:00")}, "TIME 12:34:56+02:00"},
      {"truncate", {S("hour"), T("12:34+02:00"), M({{"timezone", S("+05:00")}})}, "TIME 12:00:00+02:00"},
      {"time.truncate", {S("hour"), T("12:34+02:00"), M({{"timezone", S("+05:00")}})}, "TIME 12:00:00+05:00"},
      {"localtime.truncate", {S("minute"), T("12:34:56+05:00")}, "LOCAL TIME 12:34:00"},
      {"time.truncate", {S("minute"), DT("2024-01-15T12:34:56Z"), M({{"timezone", S("Europe/Paris")}})},
       "TIME 12:34:00+01:00"},
  });
}

// A source without a zone gets UTC unless the map names a zone, and localdatetime.truncate drops
// the offset and keeps the clock time.
TEST(Truncation, DateTimes) {
  // The zone is applied to the truncated time. On 2021-03-28 Paris skips from 02:00 to 03:00, so
  // 02:30 cut to 02:00 falls in the gap and is refused. On 2021-10-31 02:00 occurs twice, and the
  // earlier one, still at +02:00, is chosen. The text form of datetime refuses both.
  expect_cases({
      {"datetime.truncate", {S("day"), DT("2024-06-15T10:30+02:00")}, "DATE TIME 2024-06-15T00:00+02:00"},
      {"datetime.truncate", {S("day"), D("2024-06-15")}, "DATE TIME 2024-06-15T00:00Z"},
      {"datetime.truncate", {S("hour"), D("2024-06-15")}, "error: Invalid argument: Invalid truncate unit 'hour' for date"},
      {"datetime.truncate", {S("fortnight"), LDT("2024-06-15T10:30")},
       "error: Invalid argument: Invalid truncate unit 'fortnight' for localdatetime"},
      {"datetime.truncate", {S("hour"), LDT("2024-06-15T10:30"), M({{"timezone", S("Europe/Paris")}})},
       "DATE TIME 2024-06-15T10:00+02:00[Europe/Paris]"},
      {"datetime.truncate", {S("hour"), LDT("2024-06-15T10:30"), M({{"timezone", S("Mars/Olympus")}})},
       "error: Invalid argument: Unknown timezone: Mars/Olympus"},
      {"datetime.truncate", {S("hour"), LDT("2024-06-15T10:30"), M({{"timezone", I(5)}})},
       "error: Invalid argument: timezone must be a string"},
      {"datetime.truncate", {S("hour"), LDT("2021-03-28T02:30"), M({{"timezone", S("Europe/Paris")}})},
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      {"datetime.truncate", {S("hour"), LDT("2021-10-31T02:30"), M({{"timezone", S("Europe/Paris")}})},
       "DATE TIME 2021-10-31T02:00+02:00[Europe/Paris]"},
      {"localdatetime.truncate", {S("hour"), D("2024-06-15")}, "LOCAL DATE TIME 2024-06-15T00:00:00"},
      {"localdatetime.truncate", {S("month"), DT("2024-06-15T10:30-04:00"), M({{"hour", I(3)}})},
       "LOCAL DATE TIME 2024-06-01T03:00:00"},
      {"truncate", {S("minute"), LDT("2024-06-15T10:30:45"), M({{"day", I(1)}})}, "LOCAL DATE TIME 2024-06-01T10:30:00"},
  });
}

// Truncating a date-time in a named zone re-places the truncated wall-clock time in that
// zone: the offset follows the zone's rules at the new time.
TEST(Truncation, NamedZoneFollowsItsRules) {
  // Paris moves its clocks forward at 02:00 on this day, so noon is at +02:00 but midnight of the
  // same day is at +01:00. Any later day would not show whether the offset is worked out again.
  const Value summer_day = DT("2021-03-28T12:00+02:00[Europe/Paris]");
  // Only a named zone adjusts the offset: the July value in New York goes from -04:00 to -05:00
  // when cut to January, while the last case, with a bare -04:00, keeps it. The hour field of 2
  // puts the time into the gap and is refused.
  expect_cases({
      {"datetime.truncate", {S("day"), summer_day}, "DATE TIME 2021-03-28T00:00+01:00[Europe/Paris]"},
      {"truncate", {S("day"), summer_day}, "DATE TIME 2021-03-28T00:00+01:00[Europe/Paris]"},
      {"datetime.truncate", {S("day"), summer_day, M({{"timezone", S("Europe/Paris")}})},
       "DATE TIME 2021-03-28T00:00+01:00[Europe/Paris]"},
      {"datetime.truncate", {S("hour"), summer_day, M({{"hour", I(2)}})},
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      {"datetime.truncate", {S("month"), DT("2024-07-15T12:00-04:00[America/New_York]")},
       "DATE TIME 2024-07-01T00:00-04:00[America/New_York]"},
      {"datetime.truncate", {S("year"), DT("2024-07-15T12:00-04:00[America/New_York]")},
       "DATE TIME 2024-01-01T00:00-05:00[America/New_York]"},
      {"datetime.truncate", {S("year"), DT("2024-07-15T12:00-04:00")}, "DATE TIME 2024-01-01T00:00-04:00"},
  });
}

// A null value gives null before the unit name is looked at, so even an unknown unit is no error
// there.
TEST(Truncation, ArgumentChecks) {
  // The year 300000 can be parsed as a date but is refused by truncate, with a message that still
  // names the type as DATE. The plain function and the prefixed forms word their argument errors
  // differently, so the two sets of texts have to be kept apart.
  expect_cases({
      {"truncate", {S("day"), N()}, "null"},
      {"date.truncate", {S("nonsense"), N()}, "null"},
      {"truncate", {I(1), D("2024-01-01")}, "error: Invalid argument: truncate() first argument must be a string unit"},
      {"date.truncate", {I(1), D("2024-01-01")}, "error: Invalid argument: First argument must be a string unit"},
      {"truncate", {S("day"), D("2024-01-01"), I(5)}, "error: Invalid argument: truncate() third argument must be a map"},
      {"time.truncate", {S("day"), D("2024-01-01"), I(5)}, "error: Invalid argument: Third argument must be a map"},
      {"date.truncate", {S("day"), T("12:00Z")}, "error: Invalid argument: date.truncate() requires a temporal value, got TIME"},
      {"truncate", {S("day"), DUR("P1D")}, "error: Invalid argument: truncate() requires a temporal value, got DURATION"},
      {"truncate", {S("day"), D("+300000-01-01")}, "error: Invalid argument: truncate() requires a temporal value, got DATE"},
      {"truncate", {S("day")},
       "error: Invalid argument: truncate() requires 2 or 3 arguments: unit, temporal value, and optional map"},
      {"localdatetime.truncate", {S("day")}, "error: Invalid argument: localdatetime.truncate() requires 2 or 3 arguments"},
  });
}

}  // namespace
}  // namespace kyv::ttest
