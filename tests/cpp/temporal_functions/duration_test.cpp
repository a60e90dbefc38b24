// duration() from maps and texts, and the four measures between temporal values.
#include <cmath>

#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

// Builds the expected refusal, which quotes the input unchanged. Texts without a leading capital P
// get another message and don't use this helper.
std::string refused(const char* text) {
  // The first literal has to become a std::string, since two character pointers can't be added.
  return std::string("error: Invalid argument: Invalid duration string '") + text + "'";
}

// Results read as months, days, seconds, nanoseconds. Years fold into months and weeks into days,
// but hours never become days, so PT36H stays 129600 seconds. A fraction of a month spills
// downwards using an average month of 2629746 seconds: half is 1314873, which is 15 days and 18873
// seconds. Nanoseconds stay non-negative, so -1.5 seconds is stored as -2 seconds plus 500000000.
TEST(DurationConstruction, Texts) {
  // Fractions of a second in a text round to the nearest nanosecond: 1.7 ns gives 2, and
  // 1.9999999999 s carries into a full 2 seconds. The date-like form counts its fields as amounts,
  // so 2020-06 is 2020 * 12 + 6 = 24246 months. 9007199254740993 is 2^53 + 1, the first whole
  // number a double can't hold. The refused texts cover a missing number or unit, units on the
  // wrong side of T, wrong order, repeats, and a count beyond 64 bits.
  expect_cases(
      {
          {"duration", {S("P1Y2M3DT4H5M6S")}, "{14, 3, 14706, 0}"},
          {"duration", {S("P0.5Y")}, "{6, 0, 0, 0}"},
          {"duration", {S("P1.5M")}, "{1, 15, 18873, 0}"},
          {"duration", {S("P1.5W")}, "{0, 10, 43200, 0}"},
          {"duration", {S("P1.5D")}, "{0, 1, 43200, 0}"},
          {"duration", {S("PT36H")}, "{0, 0, 129600, 0}"},
          {"duration", {S("PT-1.5S")}, "{0, 0, -2, 500000000}"},
          {"duration", {S("PT-0.5S")}, "{0, 0, -1, 500000000}"},
          {"duration", {S("P-1Y-2M")}, "{-14, 0, 0, 0}"},
          {"duration", {S("P-5M")}, "{-5, 0, 0, 0}"},
          {"duration", {S("PT1.9999999999S")}, "{0, 0, 2, 0}"},
          {"duration", {S("PT0.0000000017S")}, "{0, 0, 0, 2}"},
          {"duration", {S("P2020-06-15T10:30:00")}, "{24246, 15, 37800, 0}"},
          {"duration", {S("PT1:30")}, "{0, 0, 5400, 0}"},
          {"duration", {S("P1DT2H")}, "{0, 1, 7200, 0}"},
          // Whole numbers stay exact, far beyond what a double holds.
          {"duration", {S("PT9007199254740993S")}, "{0, 0, 9007199254740993, 0}"},
          {"duration", {S("P9223372036854775807D")}, "{0, 9223372036854775807, 0, 0}"},
          {"duration", {S("p1d")}, "error: Invalid argument: Duration string must start with 'P'"},
          {"duration", {S("")}, "error: Invalid argument: Duration string must start with 'P'"},
          // Malformed texts are refused instead of giving a zero duration.
          {"duration", {S("P5")}, refused("P5")},
          {"duration", {S("PT1D")}, refused("PT1D")},
          {"duration", {S("P1d")}, refused("P1d")},
          {"duration", {S("P1H")}, refused("P1H")},
          {"duration", {S("P")}, refused("P")},
          {"duration", {S("PT")}, refused("PT")},
          {"duration", {S("P1DT")}, refused("P1DT")},
          {"duration", {S("P1DT2HT3M")}, refused("P1DT2HT3M")},
          {"duration", {S("P1D1Y")}, refused("P1D1Y")},
          {"duration", {S("P1Y1Y")}, refused("P1Y1Y")},
          {"duration", {S("P1.2.3D")}, refused("P1.2.3D")},
          {"duration", {S("P-D")}, refused("P-D")},
          {"duration", {S("P 1D")}, refused("P 1D")},
          {"duration", {S("P99999999999999999999D")}, refused("P99999999999999999999D")},
      },
      parts);
}

// Integers and floats take different paths. Integer arithmetic that overflows is an error, as when
// 1 year adds 12 to the largest month count or hours are multiplied by 3600. A float too large for
// the field is clamped instead, so 1e300 days gives 9223372036854775807, and NaN adds nothing.
TEST(DurationConstruction, Maps) {
  // Floats in a map are cut down to whole nanoseconds, so 0.0000000017 seconds gives 1 where the
  // same amount as text gives 2. Keys are case-sensitive and unknown ones are ignored: "Seconds"
  // yields a zero duration.
  expect_cases(
      {
          {"duration", {M({{"days", I(1)}, {"hours", I(36)}})}, "{0, 1, 129600, 0}"},
          {"duration", {M({{"weeks", I(1)}})}, "{0, 7, 0, 0}"},
          {"duration", {M({{"milliseconds", I(5000)}})}, "{0, 0, 5, 0}"},
          {"duration", {M({{"milliseconds", I(-1)}})}, "{0, 0, -1, 999000000}"},
          {"duration", {M({{"months", F(0.5)}})}, "{0, 15, 18873, 0}"},
          {"duration", {M({{"seconds", F(0.0000000017)}})}, "{0, 0, 0, 1}"},
          {"duration", {M({{"nanoseconds", F(1.7)}})}, "{0, 0, 0, 1}"},
          {"duration", {M({{"Seconds", I(10)}})}, "{0, 0, 0, 0}"},
          {"duration", {M({{"days", F(std::nan(""))}, {"hours", I(2)}})}, "{0, 0, 7200, 0}"},
          {"duration", {M({{"days", F(1e300)}})}, "{0, 9223372036854775807, 0, 0}"},
          // Integers are added exactly.
          {"duration", {M({{"seconds", I(9007199254740993)}})}, "{0, 0, 9007199254740993, 0}"},
          {"duration", {M({{"years", I(1)}, {"months", I(9223372036854775807)}})},
           "error: Invalid argument: Duration is out of range"},
          {"duration", {M({{"hours", I(9223372036854775807)}})}, "error: Invalid argument: Duration is out of range"},
          // A component of the wrong kind is refused.
          {"duration", {M({{"seconds", S("10")}})}, "error: Invalid argument: seconds must be a number, got STRING"},
          {"duration", {M({{"days", Value::boolean(true)}})}, "error: Invalid argument: days must be a number, got BOOLEAN"},
          // A null component counts as absent.
          {"duration", {M({{"seconds", N()}})}, "{0, 0, 0, 0}"},
          {"duration", {M({{"days", N()}, {"hours", I(2)}})}, "{0, 0, 7200, 0}"},
          {"duration", {N()}, "null"},
          {"duration", {DUR("P1D")}, "error: Invalid argument: duration() requires a string or map"},
          {"duration", {}, "error: Invalid argument: duration() takes 1 argument"},
          {"duration", {S("P1D"), S("P2D")}, "error: Invalid argument: duration() takes 1 argument"},
      },
      parts);
}

// between splits the gap into months, days and seconds, while the other three give one unit. From
// 15 January 12:00 to 15 February 11:00, between gives one month less 3600 seconds. inMonths gives
// 0 because the month isn't complete, inDays gives 30 whole days, and inSeconds gives 31 * 86400 -
// 3600 = 2674800.
TEST(DurationBetween, Measures) {
  // Month ends aren't symmetric: 31 January to 29 February is 29 days, but 31 March back to 29
  // February is exactly -1 month. The DateTime pair at 23:00-05:00 gives a full month because in
  // UTC it runs from 1 February to 1 March. Partial days are cut towards zero, so 26 hours is 1 or
  // -1. Times don't wrap past midnight, hence -79200. The span of the full year range fits in 64
  // bits as seconds but wouldn't as nanoseconds.
  expect_cases(
      {
          {"duration.between", {D("2020-01-31"), D("2020-02-29")}, "{0, 29, 0, 0}"},
          {"duration.between", {D("2020-01-15"), D("2020-03-14")}, "{1, 28, 0, 0}"},
          {"duration.between", {D("2020-03-31"), D("2020-02-29")}, "{-1, 0, 0, 0}"},
          {"duration.between", {LDT("2020-01-15T12:00"), LDT("2020-02-15T11:00")}, "{1, 0, -3600, 0}"},
          {"duration.inMonths", {LDT("2020-01-15T12:00"), LDT("2020-02-15T11:00")}, "{0, 0, 0, 0}"},
          {"duration.inDays", {LDT("2020-01-15T12:00"), LDT("2020-02-15T11:00")}, "{0, 30, 0, 0}"},
          {"duration.inSeconds", {LDT("2020-01-15T12:00"), LDT("2020-02-15T11:00")}, "{0, 0, 2674800, 0}"},
          {"inSeconds", {LDT("2020-01-15T12:00"), LDT("2020-02-15T11:00")}, "{0, 0, 2674800, 0}"},
          {"duration.between", {T("10:00+01:00"), T("12:00+02:00")}, "{0, 0, 3600, 0}"},
          {"duration.between", {LT("23:00"), LT("01:00")}, "{0, 0, -79200, 0}"},
          {"duration.between", {D("2020-01-01"), LT("06:00")}, "{0, 0, 21600, 0}"},
          {"duration.between", {DT("2020-01-31T23:00-05:00"), DT("2020-02-29T23:00-05:00")}, "{1, 0, 0, 0}"},
          {"duration.between", {LDT("2020-01-31T23:00"), LDT("2020-02-29T23:00")}, "{0, 29, 0, 0}"},
          {"duration.between", {D("+300000-01-31"), D("+300000-03-01")}, "{1, -1, 0, 0}"},
          {"duration.between", {D("2000-01-31"), D("2000-03-01")}, "{1, 1, 0, 0}"},
          {"duration.inSeconds", {D("-999999999-01-01"), D("+999999999-12-31")}, "{0, 0, 63113903968291200, 0}"},
          {"duration.inDays", {LDT("2020-01-01T23:00"), LDT("2020-01-03T01:00")}, "{0, 1, 0, 0}"},
          {"duration.inDays", {LDT("2020-01-03T01:00"), LDT("2020-01-01T23:00")}, "{0, -1, 0, 0}"},
          {"duration.inSeconds", {D("2020-01-01"), D("2020-01-02")}, "{0, 0, 86400, 0}"},
          {"duration.between", {D("2020-01-01"), N()}, "null"},
          {"duration.between", {I(1), D("2020-01-01")}, "error: Invalid argument: Cannot compute duration from INTEGER"},
          {"duration.between", {D("2020-01-01"), DUR("P1D")}, "error: Invalid argument: Cannot compute duration to DURATION"},
          {"duration.between", {T("12:00Z"), D("+300000-01-01")}, "error: Invalid argument: Cannot compute duration to DATE"},
          {"duration.inDays", {D("+300000-01-01"), D("2020-01-01")}, "error: Invalid argument: Cannot compute duration from DATE"},
          {"duration.between", {D("2020-01-01")}, "error: Invalid argument: duration.between() requires 2 arguments"},
          {"indays", {D("2020-01-01")}, "error: Invalid argument: duration.inDays() requires 2 arguments"},
          {"inmonths", {}, "error: Invalid argument: duration.inMonths() requires 2 arguments"},
      },
      parts);
}

// A value without a zone is read in the zone of the other argument, and a time without a date
// borrows the other's date. The offset must therefore be looked up for each side separately, since
// the two can lie on opposite sides of a clock change.
TEST(DurationBetween, NamedZonesInSeconds) {
  // This is 10:00Z. Midnight that day in Paris was 23:00Z the evening before, which makes 11 hours
  // or 39600 seconds, both from the date and from the bare time 00:00.
  const Value paris = DT("2024-03-31T12:00+02:00[Europe/Paris]");
  // 02:30 on 2024-03-31 doesn't exist in Paris, so measuring to it is an error. 02:30 on
  // 2024-10-27 is taken at its earlier offset: 00:30Z to 11:00Z is 10.5 hours, or 37800 seconds.
  expect_cases(
      {
          // Midnight in Paris was at +01:00 that day: 10 hours, not 12.
          {"duration.inSeconds", {D("2024-03-31"), paris}, "{0, 0, 39600, 0}"},
          {"duration.inSeconds", {paris, LDT("2024-03-31T02:30")},
           "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
          {"duration.inSeconds", {LDT("2024-10-27T02:30"), DT("2024-10-27T12:00+01:00[Europe/Paris]")},
           "{0, 0, 37800, 0}"},
          {"duration.inSeconds", {LT("00:00"), paris}, "{0, 0, 39600, 0}"},
      },
      parts);
}

}  // namespace
}  // namespace kyv::ttest
