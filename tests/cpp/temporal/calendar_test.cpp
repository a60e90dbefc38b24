/*
 * Checks conversion between civil dates and day numbers, where day 0 is 1970-01-01, and the
 * arithmetic built on it: adding months and days, and moving a clock over midnight and leap
 * seconds. The conversions are held against two outside sources, a fixture of reference ordinals
 * and a calendar counted up one day at a time, so an error made alike in both directions still
 * shows. The remaining tests use fixed cases at the edges of the ordinary and extended ranges,
 * where results must come back empty instead of wrapping.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kyv/value/calendar.h"

namespace kyv {
namespace {

// Python's ordinal of 0001-01-01 is 1; our day 0 is 1970-01-01.
constexpr int64_t kOrdinalOfEpoch = 719163;

// A fixture line holds the year, the ordinal of January 1, eleven offsets for the first of
// February to December, then the offsets of February 28, February 29 and December 31. Offsets
// count from January 1, so the fields have to be read in exactly this order.
TEST(CalendarTest, AgreesWithReferenceOrdinalsForYears1To9999) {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/ordinals.txt");
  ASSERT_TRUE(in) << "missing fixture ordinals.txt";
  std::string line;
  int years = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int64_t year = 0, jan1 = 0;
    fields >> year >> jan1;
    // Moves the reference ordinal to our day count: 719163 becomes 0 for 1970, and ordinal 1
    // becomes -719162 for year 1.
    const int64_t base = jan1 - kOrdinalOfEpoch;
    ASSERT_EQ(days_from_civil(year, 1, 1), base) << year;
    for (unsigned month = 2; month <= 12; ++month) {
      int64_t offset = 0;
      fields >> offset;
      ASSERT_EQ(days_from_civil(year, month, 1), base + offset) << year << "-" << month;
      ASSERT_EQ(civil_from_days(base + offset), (YearMonthDay{year, static_cast<uint8_t>(month), 1}));
    }
    int64_t feb28 = 0, dec31 = 0;
    // Read as text because common years hold "-" here. Extracting a number would put the stream
    // into a failed state and leave dec31 unread.
    std::string feb29;
    fields >> feb28 >> feb29 >> dec31;
    ASSERT_EQ(days_from_civil(year, 2, 28), base + feb28);
    ASSERT_EQ(days_from_civil(year, 12, 31), base + dec31);
    ASSERT_EQ(civil_from_days(base + dec31), (YearMonthDay{year, 12, 31}));
    if (feb29 == "-") {
      ASSERT_FALSE(is_leap_year(year)) << year;
      ASSERT_EQ(month_length(year, 2), 28u);
      // With no February 29, the day after February 28 must be March 1. In 2023 the offsets are 58
      // and 59.
      ASSERT_EQ(civil_from_days(base + feb28 + 1), (YearMonthDay{year, 3, 1}));
    } else {
      ASSERT_TRUE(is_leap_year(year)) << year;
      ASSERT_EQ(month_length(year, 2), 29u);
      ASSERT_EQ(days_from_civil(year, 2, 29), base + std::stoll(feb29));
      ASSERT_EQ(civil_from_days(base + std::stoll(feb29)), (YearMonthDay{year, 2, 29}));
    }
    ++years;
  }
  // Without this count an empty or cut-off fixture would pass, since the loop would simply check
  // fewer years.
  EXPECT_EQ(years, 9999);
}

// Walks every day of the ordinary range, checking both conversions against a plain
// day-by-day calendar count, and the extended day number against the ordinary one.
// The range is walked in four runs of whole years, each starting from the count of
// the days of the years before it, so that the runs can go on side by side.
constexpr int kRuns = 4;
// The parameter is the index of the run, from 0 to kRuns - 1.
class CalendarWalk : public ::testing::TestWithParam<int> {};

TEST_P(CalendarWalk, RoundTripOverTheWholeOrdinaryRange) {
  const int64_t years = kOrdinaryMaxYear - kOrdinaryMinYear + 1;
  // Multiplying before dividing lets neighbouring runs share one bound, so no year is missed or
  // walked twice even if the division leaves a remainder. Ten years in four runs would start at
  // offsets 0, 2, 5 and 7, and the last would end at offset 9.
  const int64_t first_year = kOrdinaryMinYear + years * GetParam() / kRuns;
  const int64_t last_year = kOrdinaryMinYear + years * (GetParam() + 1) / kRuns - 1;
  int64_t day = kOrdinaryMinDay;
  // The starting day is summed from year lengths and not taken from days_from_civil, which would
  // make the walk depend on the function it checks.
  for (int64_t year = kOrdinaryMinYear; year < first_year; ++year) day += month_length(year, 2) == 29 ? 366 : 365;
  YearMonthDay expected{first_year, 1, 1};
  // The loop has no condition of its own: it leaves through the break after the last day has been
  // checked, so that day still holds the number of December 31 of last_year afterwards.
  for (;; ++day) {
    // FAIL returns from the test body, so the first mismatch ends the run and does not repeat for
    // the days after it.
    if (civil_from_days(day) != expected) FAIL() << "day " << day << " year " << expected.year;
    if (days_from_civil(expected.year, expected.month, expected.day) != day) FAIL() << "day " << day;
    // The argument type selects the overload for extended dates. It is compared on the first of
    // each month.
    if (expected.day == 1 &&
        days_from_civil(ExtendedDateValue{expected.year, expected.month, expected.day}) != day) {
      FAIL() << "extended day number of " << expected.year << "-" << int(expected.month);
    }
    if (expected == YearMonthDay{last_year, 12, 31}) break;
    // Steps the expected date by one day without using day numbers. From 2023-02-28 the day cannot
    // grow, so the month moves to 3 and the day returns to 1; from December 31 the year moves as
    // well.
    if (expected.day < month_length(expected.year, expected.month)) {
      ++expected.day;
    } else if (expected.month < 12) {
      ++expected.month;
      expected.day = 1;
    } else {
      ++expected.year;
      expected.month = 1;
      expected.day = 1;
    }
  }
  // Just the final run reaches the end of the range. There the count begun at kOrdinaryMinDay must
  // meet kOrdinaryMaxDay, which ties both constants to the number of days between them.
  if (last_year == kOrdinaryMaxYear) {
    EXPECT_EQ(day, kOrdinaryMaxDay);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CalendarWalk, ::testing::Range(0, kRuns));

// Year 0 exists and negative years follow the same rule: -400 is a leap year, while -100 divides
// by 100 but not by 400. A month outside 1 to 12 has length 0, so no day can fit in it.
TEST(CalendarTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(is_leap_year(0));
  EXPECT_TRUE(is_leap_year(-4));
  EXPECT_TRUE(is_leap_year(-400));
  EXPECT_FALSE(is_leap_year(-100));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_TRUE(is_leap_year(1000000));
  EXPECT_EQ(month_length(2023, 4), 30u);
  EXPECT_EQ(month_length(2023, 12), 31u);
  EXPECT_EQ(month_length(2023, 0), 0u);
  EXPECT_EQ(month_length(2023, 13), 0u);
}

// Each limit is tried on both sides. Ordinary years run from -262143 to 262142 and extended years
// reach 999999999 either way. A year within the range is not enough: 2023-02-29 is refused for its
// day.
TEST(CalendarTest, RangeBoundaries) {
  EXPECT_TRUE(make_civil_date(262142, 12, 31).has_value());
  EXPECT_FALSE(make_civil_date(262143, 1, 1).has_value());
  EXPECT_TRUE(make_civil_date(-262143, 1, 1).has_value());
  EXPECT_FALSE(make_civil_date(-262144, 12, 31).has_value());
  EXPECT_FALSE(make_civil_date(2023, 2, 29).has_value());
  EXPECT_TRUE(ordinary_date_from_days(kOrdinaryMaxDay).has_value());
  EXPECT_FALSE(ordinary_date_from_days(kOrdinaryMaxDay + 1).has_value());
  EXPECT_FALSE(ordinary_date_from_days(kOrdinaryMinDay - 1).has_value());
  EXPECT_TRUE(is_extended_year(999999999));
  EXPECT_FALSE(is_extended_year(1000000000));
  EXPECT_FALSE(is_extended_year(-1000000000));
}

TEST(CalendarTest, AddMonthsClampsToTheMonthEnd) {
  struct Case {
    YearMonthDay from;
    int64_t months;
    YearMonthDay to;
  };
  // Years and months act as one count, and the day is cut to the new month's length afterwards.
  // Year 5, January, less 13 months is 5 * 12 - 13 = 47, which is year 3, December. Counts below
  // zero must round down: -1 is December of year -1, not a month of year 0.
  const Case cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 29}},   {{2023, 1, 31}, 1, {2023, 2, 28}},
      {{2024, 3, 31}, -1, {2024, 2, 29}},  {{2024, 2, 29}, 12, {2025, 2, 28}},
      {{0, 1, 1}, -1, {-1, 12, 1}},        {{5, 1, 15}, -13, {3, 12, 15}},
      {{2024, 5, 31}, 0, {2024, 5, 31}},   {{1, 1, 1}, -24, {-1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add_months_clamped(c.from, c.months), c.to) << c.from.year << "-" << int(c.from.month);
  }
  // Month counts far beyond any calendar stay exact.
  const __int128 count = static_cast<__int128>(2024) * 12 + INT64_MAX;
  const YearMonthDay far = add_months_clamped({2024, 1, 31}, INT64_MAX);
  EXPECT_EQ(far.year, static_cast<int64_t>(count / 12));
  EXPECT_EQ(far.month, static_cast<uint8_t>(count % 12 + 1));
}

// Leap days follow the same rule for negative years, and month and day are bounded at both ends,
// so 0 is refused for either.
TEST(CalendarTest, ExtendedValidation) {
  EXPECT_TRUE(validate_extended_date(-4, 2, 29).has_value());
  EXPECT_TRUE(validate_extended_date(2000, 2, 29).has_value());
  EXPECT_TRUE(validate_extended_date(999999999, 12, 31).has_value());
  EXPECT_FALSE(validate_extended_date(1900, 2, 29).has_value());
  EXPECT_FALSE(validate_extended_date(1000000000, 1, 1).has_value());
  EXPECT_FALSE(validate_extended_date(5, 13, 1).has_value());
  EXPECT_FALSE(validate_extended_date(5, 4, 31).has_value());
  EXPECT_FALSE(validate_extended_date(5, 0, 1).has_value());
  EXPECT_FALSE(validate_extended_date(5, 1, 0).has_value());
  EXPECT_FALSE(validate_extended_date(5, 1ull << 40, 1).has_value());
}

TEST(CalendarTest, ExtendedDayNumbers) {
  auto day = [](int64_t y, uint8_t m, uint8_t d) { return days_from_civil(ExtendedDateValue{y, m, d}); };
  // Year 1000000 divides by 400, so February 29 lies between the two dates.
  EXPECT_EQ(day(1000000, 3, 1) - day(1000000, 2, 28), 2);
  EXPECT_EQ(day(1970, 1, 1), 0);
  EXPECT_EQ(day(999999999, 12, 31), kExtendedMaxDay);
  EXPECT_EQ(day(-999999999, 1, 1), kExtendedMinDay);
  EXPECT_EQ(day(1000000000 - 1, 1, 1) - day(999999998, 1, 1), 365);
  // Every 400 years hold 146,097 days, whatever the era.
  EXPECT_EQ(day(-999999599, 1, 1) - day(-999999999, 1, 1), 146097);
  // The number is 400 * 365 plus 97 leap days. This span starts on March 1, just after a leap day,
  // and must still hold the same count.
  EXPECT_EQ(day(800000000, 3, 1) - day(799999600, 3, 1), 146097);
}

TEST(CalendarTest, ExtendedMonthsAndDays) {
  using E = ExtendedDateValue;
  // A step outside the extended years gives no value, and the largest and smallest counts must be
  // refused too, not wrapped into a plausible year.
  EXPECT_FALSE(add_extended_months(E{999999999, 12, 1}, 1).has_value());
  EXPECT_FALSE(add_extended_months(E{-999999999, 1, 1}, -1).has_value());
  EXPECT_FALSE(add_extended_months(E{5, 1, 1}, INT64_MAX).has_value());
  EXPECT_FALSE(add_extended_months(E{5, 1, 1}, INT64_MIN).has_value());
  EXPECT_EQ(add_extended_months(E{2000, 1, 31}, 1), (E{2000, 2, 29}));
  EXPECT_EQ(add_extended_months(E{5, 1, 15}, -1), (E{4, 12, 15}));
  EXPECT_EQ(add_extended_months(E{0, 1, 1}, -1), (E{-1, 12, 1}));
  EXPECT_EQ(add_extended_months(E{300000, 1, 1}, -1200000), (E{200000, 1, 1}));

  EXPECT_FALSE(add_extended_days(E{999999999, 12, 31}, 1).has_value());
  EXPECT_FALSE(add_extended_days(E{-999999999, 1, 1}, -1).has_value());
  EXPECT_FALSE(add_extended_days(E{5, 1, 1}, INT64_MAX).has_value());
  EXPECT_FALSE(add_extended_days(E{5, 1, 1}, INT64_MIN).has_value());
  // Comparing with a plain date also fails if the result is empty. Year -1 is followed directly by
  // year 0, and 999999999-12-31 itself can still be reached.
  EXPECT_EQ(add_extended_days(E{1000000, 2, 28}, 1), (E{1000000, 2, 29}));
  EXPECT_EQ(add_extended_days(E{-1, 12, 31}, 1), (E{0, 1, 1}));
  EXPECT_EQ(add_extended_days(E{999999999, 12, 30}, 1), (E{999999999, 12, 31}));
  EXPECT_EQ(add_extended_days(E{2024, 3, 1}, -1), (E{2024, 2, 29}));
}

// Carry and borrow run from nanoseconds to seconds to days. 86399.5 s plus 0.6 s is 86400.1 s, so
// day 1 at 0.1 s; one nanosecond before midnight is day -1 at 86399.999999999 s. A carry past the
// largest day number gives no value.
TEST(CalendarTest, ClockMovesAcrossDays) {
  const DayTime start{0, TimeOfDay{86399, 500000000}};
  auto moved = add_to_clock(start, 0, 600000000);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->days, 1);
  EXPECT_EQ(moved->time, (TimeOfDay{0, 100000000}));
  moved = add_to_clock(DayTime{0, TimeOfDay{0, 0}}, -1, 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->days, -1);
  EXPECT_EQ(moved->time, (TimeOfDay{86399, 0}));
  moved = add_to_clock(DayTime{0, TimeOfDay{0, 0}}, 0, -1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->days, -1);
  EXPECT_EQ(moved->time, (TimeOfDay{86399, 999999999}));
  EXPECT_FALSE(add_to_clock(DayTime{INT64_MAX, TimeOfDay{}}, 86400, 0).has_value());
}

TEST(CalendarTest, ClockMovesFromALeapSecond) {
  // 03:05:59 with 1.3 s on the clock: the leap second 03:05:60.3.
  const uint32_t s = 3 * 3600 + 5 * 60 + 59;
  const DayTime leap{10, TimeOfDay{s, 1300000000}};
  struct Case {
    int64_t seconds;
    int32_t nanos;
    TimeOfDay expected;
  };
  // The leap second takes up real time. Adding 0.8 s to s + 1.3 gives 2.1, which leaves the leap
  // second and lands on s + 1 with 0.1 s. Ten seconds on is s + 11.3 less the leap second passed,
  // so s + 10.3; ten back is s - 8.7, held as s - 9 and 0.3.
  const Case cases[] = {
      {0, 0, {s, 1300000000}},          // stays
      {0, -500000000, {s, 800000000}},  // back into the second before
      {0, 500000000, {s, 1800000000}},  // still inside the leap second
      {0, 800000000, {s + 1, 100000000}},
      {10, 0, {s + 10, 300000000}},
      {-10, 0, {s - 9, 300000000}},
  };
  for (const Case& c : cases) {
    auto moved = add_to_clock(leap, c.seconds, c.nanos);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->days, 10);
    EXPECT_EQ(moved->time, c.expected) << c.seconds << "s " << c.nanos << "ns";
  }
}

// An offset changes the name of an instant, not the instant, so the nanosecond part passes through
// untouched even at 1.5 s in a leap second. 86399 + 3600 wraps to 3599 on the next day, and
// shifting back restores the start.
TEST(CalendarTest, OffsetShiftKeepsTheFraction) {
  const DayTime utc{0, TimeOfDay{86399, 1500000000}};
  const DayTime local = shift_seconds_keeping_fraction(utc, 3600);
  EXPECT_EQ(local.days, 1);
  EXPECT_EQ(local.time, (TimeOfDay{3599, 1500000000}));
  const DayTime back = shift_seconds_keeping_fraction(local, -3600);
  EXPECT_EQ(back.days, 0);
  EXPECT_EQ(back.time, utc.time);
  DateTimeValue v;
  v.utc = CivilDateTime{CivilDate{2024, 3, 10}, TimeOfDay{5400, 0}};
  v.offset = -7200;
  // The value holds UTC and the offset is added on demand: 5400 - 7200 is -1800, which is 23:30 on
  // the day before.
  const DayTime l = local_day_time(v);
  EXPECT_EQ(civil_from_days(l.days), (YearMonthDay{2024, 3, 9}));
  EXPECT_EQ(l.time.secs, 86400u - 1800u);
}

}  // namespace
}  // namespace kyv
