/*
 * Checks the text written for dates, times, date-times, durations and offsets. Several writers
 * treat the same value differently, and the cases pin those differences: whether a year carries a
 * plus sign, whether a zero offset is "Z" or "+00:00", and whether zero seconds are dropped. Two
 * small helpers build the clock and the date-time values that the tests share.
 */
#include <gtest/gtest.h>

#include <string>

#include "kyv/value/temporal_text.h"

namespace kyv {
namespace {

// Nothing is checked or carried here, so second 60 would simply give the next second of the day.
// The leap second test therefore builds its clock directly.
TimeOfDay clock_at(uint32_t h, uint32_t m, uint32_t s, uint32_t nanos = 0) {
  return TimeOfDay{h * 3600 + m * 60 + s, nanos};
}

// Date and time are in UTC, while the expected texts show them moved by the offset. Without a zone
// name the field is left unset, and the text has no bracketed part.
DateTimeValue datetime_utc(CivilDate date, TimeOfDay time, int32_t offset, const char* zone = nullptr) {
  DateTimeValue v;
  v.utc = CivilDateTime{date, time};
  v.offset = offset;
  if (zone) v.timezone_name = DateTimeValue::zone(zone);
  return v;
}

TEST(TemporalTextTest, StrftimeYears) {
  struct Case {
    int64_t year;
    const char* text;
  };
  // Years 0 to 9999 have four digits and no sign. Later years need a plus, and negative years keep
  // at least four digits after the minus, so -1 is "-0001".
  const Case cases[] = {
      {0, "0000"},       {5, "0005"},       {2024, "2024"},   {9999, "9999"},     {10000, "+10000"},
      {12345, "+12345"}, {262142, "+262142"}, {-1, "-0001"},  {-262143, "-262143"},
  };
  for (const Case& c : cases) {
    // The function appends, so each case needs a fresh string.
    std::string out;
    append_strftime_year(out, c.year);
    EXPECT_EQ(out, c.text) << c.year;
  }
}

TEST(TemporalTextTest, Fractions) {
  EXPECT_EQ(format_fraction(500000000), "5");
  EXPECT_EQ(format_fraction(1), "000000001");
  EXPECT_EQ(format_fraction(120000000), "12");
  // The number is padded to nine digits and then loses its trailing zeros: 100 becomes
  // "000000100", then "0000001". Without the padding it would read as a tenth of a second.
  EXPECT_EQ(format_fraction(100), "0000001");
  EXPECT_EQ(format_fraction(999999999), "999999999");
}

// The sign is written once, before the magnitude: -19800 is minus 5 h 30 min. Seconds appear when
// they are not zero, as in 3661 = 3600 + 60 + 1. The two functions differ at offset 0.
TEST(TemporalTextTest, Offsets) {
  EXPECT_EQ(format_offset(0), "Z");
  EXPECT_EQ(format_offset(3600), "+01:00");
  EXPECT_EQ(format_offset(-19800), "-05:30");
  EXPECT_EQ(format_offset(3661), "+01:01:01");
  EXPECT_EQ(format_offset(-86399), "-23:59:59");
  EXPECT_EQ(offset_text(0), "+00:00");
  EXPECT_EQ(offset_text(-3600), "-01:00");
}

TEST(TemporalTextTest, DatesAndTimes) {
  EXPECT_EQ(format_date(DateValue{CivilDate{2024, 2, 29}}), "2024-02-29");
  EXPECT_EQ(format_date(DateValue{CivilDate{12345, 1, 1}}), "+12345-01-01");
  EXPECT_EQ(format_date(DateValue{CivilDate{-5, 3, 4}}), "-0005-03-04");
  EXPECT_EQ(format_local_time(LocalTimeValue{clock_at(10, 0, 0, 100)}), "10:00:00.0000001");
  EXPECT_EQ(format_local_time(LocalTimeValue{clock_at(23, 5, 9)}), "23:05:09");
  EXPECT_EQ(format_time(TimeValue{clock_at(10, 0, 0), 0}), "10:00:00Z");
  // A time with an offset already holds the local clock, so 12:30 is written unchanged, unlike a
  // date-time, whose UTC clock is shifted first.
  EXPECT_EQ(format_time(TimeValue{clock_at(12, 30, 0, 500000000), -3600}), "12:30:00.5-01:00");
  EXPECT_EQ(format_local_datetime(LocalDateTimeValue{CivilDateTime{CivilDate{2024, 1, 1}, clock_at(10, 0, 0)}}),
            "2024-01-01T10:00:00");
  EXPECT_EQ(format_local_datetime(
                LocalDateTimeValue{CivilDateTime{CivilDate{10000, 12, 31}, clock_at(1, 2, 3, 4000)}}),
            "+10000-12-31T01:02:03.000004");
}

TEST(TemporalTextTest, LeapSecondWritesSixty) {
  // The fraction is written from the whole nanosecond part, as the clock holds it.
  EXPECT_EQ(format_local_time(LocalTimeValue{TimeOfDay{86399, 1000000000}}), "23:59:60");
  EXPECT_EQ(format_local_time(LocalTimeValue{TimeOfDay{86399, 1500000000}}), "23:59:60.5");
  std::string out;
  append_strftime_clock(out, TimeOfDay{86399, 1000000000});
  EXPECT_EQ(out, "23:59:60");
}

TEST(TemporalTextTest, DateTimes) {
  // 01:30 UTC plus 5 h 30 min is 07:00. This form drops the seconds when seconds and fraction are
  // both zero; a fraction alone brings back ":00", as in "10:00:00.005".
  EXPECT_EQ(format_datetime(datetime_utc(CivilDate{2024, 3, 10}, clock_at(1, 30, 0), 19800)),
            "2024-03-10T07:00+05:30");
  EXPECT_EQ(format_datetime(datetime_utc(CivilDate{2024, 3, 10}, clock_at(1, 30, 0), 19800, "Asia/Kolkata")),
            "2024-03-10T07:00+05:30[Asia/Kolkata]");
  EXPECT_EQ(format_datetime(datetime_utc(CivilDate{2024, 1, 1}, clock_at(10, 0, 0), 0)), "2024-01-01T10:00Z");
  EXPECT_EQ(format_datetime(datetime_utc(CivilDate{2024, 1, 1}, clock_at(10, 0, 7), 0)), "2024-01-01T10:00:07Z");
  EXPECT_EQ(format_datetime(datetime_utc(CivilDate{2024, 1, 1}, clock_at(10, 0, 0, 5000000), 0)),
            "2024-01-01T10:00:00.005Z");
  // The local date-time may lie on another day than the UTC one.
  EXPECT_EQ(format_datetime(datetime_utc(CivilDate{2024, 1, 1}, clock_at(0, 30, 0), -3600)),
            "2023-12-31T23:30-01:00");
}

TEST(TemporalTextTest, Durations) {
  struct Case {
    DurationValue d;
    const char* text;
  };
  // The fields are months, days, seconds and nanoseconds. Months split into years and hours are
  // never carried into days, so 90000 s is 25 hours. Seconds and nanoseconds are summed first: 1 s
  // and -1000000000 ns make zero, yet the time part is still written after a month. The smallest
  // 64-bit value has no positive counterpart, so its parts must be split off without negating it:
  // 9223372036854775808 s is 2562047788015215 h, 30 min and 8 s.
  const Case cases[] = {
      {{14, 3, 7200, 0}, "P1Y2M3DT2H"},
      {{0, 0, 0, 0}, "PT0S"},
      {{-13, 0, 0, 0}, "P-1Y-1M"},
      {{0, 0, -90, -500000000}, "PT-1M-30.5S"},
      {{0, 0, 3661, 1}, "PT1H1M1.000000001S"},
      {{1, 0, 0, 0}, "P1M"},
      {{12, 0, 0, 0}, "P1Y"},
      {{0, 1, 30, 0}, "P1DT30S"},
      {{0, -2, 0, 0}, "P-2D"},
      {{0, 0, 90000, 0}, "PT25H"},
      {{0, 0, 1, -1000000000}, "PT0S"},
      {{1, 0, 1, -1000000000}, "P1MT0S"},
      {{0, 0, 0, 500000000}, "PT0.5S"},
      {{0, 0, 1, -500000000}, "PT0.5S"},
      {{0, 0, INT64_MIN, -999999999}, "PT-2562047788015215H-30M-8.999999999S"},
      {{INT64_MIN, INT64_MIN, 0, 0}, "P-768614336404564650Y-8M-9223372036854775808D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_duration(c.d), c.text) << c.text;
  }
}

// The display form writes years above 9999 without a plus, so the parser for extended dates would
// refuse "1000000-01-01" if it were given back.
TEST(TemporalTextTest, ExtendedDisplayForms) {
  EXPECT_EQ(format_extended_date(ExtendedDateValue{1000000, 1, 1}), "1000000-01-01");
  EXPECT_EQ(format_extended_date(ExtendedDateValue{20000, 1, 2}), "20000-01-02");
  EXPECT_EQ(format_extended_date(ExtendedDateValue{-5, 3, 4}), "-0005-03-04");
  EXPECT_EQ(format_extended_date(ExtendedDateValue{-999999999, 12, 31}), "-999999999-12-31");
  EXPECT_EQ(format_extended_local_datetime(ExtendedLocalDateTimeValue{{300000, 1, 1}, 1, 2, 3, 5000000}),
            "300000-01-01T01:02:03.005");
  EXPECT_EQ(format_extended_local_datetime(ExtendedLocalDateTimeValue{{-300000, 12, 31}, 23, 59, 59, 0}),
            "-300000-12-31T23:59:59");
}

// The stored form puts a plus before years above 9999, as the parser requires. Negative years
// depend on the form held: an extended -5 is written "-5", an ordinary one "-0005".
TEST(TemporalTextTest, StoredForms) {
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{ExtendedDateValue{1000000, 1, 1}}), "+1000000-01-01");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{ExtendedDateValue{-1000000, 1, 1}}), "-1000000-01-01");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{ExtendedDateValue{-5, 3, 4}}), "-5-03-04");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{ExtendedDateValue{42, 3, 4}}), "0042-03-04");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{ExtendedDateValue{10000, 3, 4}}), "+10000-03-04");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{CivilDate{2024, 2, 29}}), "2024-02-29");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{CivilDate{-5, 3, 4}}), "-0005-03-04");
  EXPECT_EQ(extended_date_to_text(ExtendedDateForm{CivilDate{200000, 1, 1}}), "+200000-01-01");

  EXPECT_EQ(extended_local_datetime_to_text(
                ExtendedLocalDateTimeForm{CivilDateTime{CivilDate{2024, 1, 1}, clock_at(10, 20, 30)}}),
            "2024-01-01T10:20:30");
  EXPECT_EQ(extended_local_datetime_to_text(ExtendedLocalDateTimeForm{
                ExtendedDateTimeParts{ExtendedDateValue{1000000, 1, 1}, clock_at(10, 20, 30, 500000000)}}),
            "+1000000-01-01T10:20:30.5");
  EXPECT_EQ(extended_local_datetime_to_text(ExtendedLocalDateTimeForm{
                ExtendedDateTimeParts{ExtendedDateValue{-5, 3, 4}, clock_at(0, 0, 0)}}),
            "-5-03-04T00:00:00");
}

// A zone name takes the place of the offset when there is one. Otherwise the offset is written in
// digits, with "+00:00" and not "Z" for zero.
TEST(TemporalTextTest, ZoneTexts) {
  EXPECT_EQ(time_zone_text(TimeValue{clock_at(1, 0, 0), 0}), "+00:00");
  EXPECT_EQ(time_zone_text(TimeValue{clock_at(1, 0, 0), 3661}), "+01:01:01");
  EXPECT_EQ(datetime_zone_text(datetime_utc(CivilDate{2024, 1, 1}, clock_at(0, 0, 0), 0)), "+00:00");
  EXPECT_EQ(datetime_zone_text(datetime_utc(CivilDate{2024, 1, 1}, clock_at(0, 0, 0), 3600, "Europe/Paris")),
            "Europe/Paris");
}

}  // namespace
}  // namespace kyv
