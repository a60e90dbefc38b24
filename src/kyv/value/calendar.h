// Proleptic Gregorian calendar arithmetic for the ordinary and the extended date ranges.
//
// Day numbers count days from 1970-01-01 (day 0). The ordinary range (years -262143 to
// 262142) uses 64-bit day numbers; the extended range (years up to plus or minus
// 999,999,999) is computed in 128-bit arithmetic where a product could grow large.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/value/temporal.h"

namespace kyv {

inline constexpr int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;

// A calendar date with a 64-bit year and no range check.
struct YearMonthDay {
  int64_t year = 1970;
  uint8_t month = 1;
  uint8_t day = 1;
  friend bool operator==(const YearMonthDay&, const YearMonthDay&) = default;
};

// Floor division and the matching non-negative remainder (divisor > 0).
// Floor division and its non-negative remainder; the divisor must be positive.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }
constexpr int64_t floor_mod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Divisible by 400, or by 4 and not by 100; negative years by the same rule.
constexpr bool is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days in `month` (1..12) of `year`; 0 for a month outside 1..12.
constexpr unsigned month_length(int64_t year, unsigned month) {
  constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29u : kDays[month - 1];
}

constexpr bool is_ordinary_year(int64_t year) {
  return year >= kOrdinaryMinYear && year <= kOrdinaryMaxYear;
}
constexpr bool is_extended_year(int64_t year) {
  return year >= kExtendedMinYear && year <= kExtendedMaxYear;
}

// Month 1..12 and day 1..month length; the year is not checked.
constexpr bool is_valid_calendar_date(int64_t year, uint64_t month, uint64_t day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= month_length(year, static_cast<unsigned>(month));
}

// Day number of a calendar date; valid for years of magnitude below 2^50.
constexpr int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floor_div(y, 400);
  const int64_t year_of_era = y - era * 400;                               // 0..399
  const int64_t shifted_month = month > 2 ? month - 3 : month + 9;          // March = 0
  const int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;      // 0..365
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}
constexpr int64_t days_from_civil(const CivilDate& d) { return days_from_civil(d.year, d.month, d.day); }

// The calendar date of a day number; valid for magnitudes below 2^60.
YearMonthDay civil_from_days(int64_t days);

// Day numbers of the first and last days of the ordinary and extended ranges.
inline constexpr int64_t kOrdinaryMinDay = days_from_civil(kOrdinaryMinYear, 1, 1);
inline constexpr int64_t kOrdinaryMaxDay = days_from_civil(kOrdinaryMaxYear, 12, 31);
inline constexpr int64_t kExtendedMinDay = days_from_civil(kExtendedMinYear, 1, 1);
inline constexpr int64_t kExtendedMaxDay = days_from_civil(kExtendedMaxYear, 12, 31);

constexpr bool is_ordinary_day(int64_t days) { return days >= kOrdinaryMinDay && days <= kOrdinaryMaxDay; }

// An ordinary-range date, or nothing when the year lies outside the ordinary range or the
// month and day do not form a date.
std::optional<CivilDate> make_civil_date(int64_t year, uint64_t month, uint64_t day);
// The ordinary-range date of a day number, or nothing outside the range.
std::optional<CivilDate> ordinary_date_from_days(int64_t days);
CivilDate to_civil_date(const YearMonthDay& ymd);  // the caller has checked the range
YearMonthDay to_year_month_day(const CivilDate& d);

// Adds months, keeping the day unless it exceeds the new month's length (then the last
// day). The year is computed exactly; the caller checks the range. Inputs have years of
// the extended range.
YearMonthDay add_months_clamped(const YearMonthDay& date, int64_t months);

// ---- Date-times -------------------------------------------------------------------------

// A date-time as its day number and time of day; kept apart so a leap second survives.
struct DayTime {
  int64_t days = 0;
  TimeOfDay time;
};

DayTime to_day_time(const CivilDateTime& dt);
// The ordinary-range date-time, or nothing when the day lies outside the range.
std::optional<CivilDateTime> ordinary_datetime_from(const DayTime& dt);

// Moves the clock by whole seconds, keeping the nanosecond part (a leap second stays a
// leap second). Used to move between UTC and a fixed offset.
DayTime shift_seconds_keeping_fraction(const DayTime& dt, int64_t seconds);

// Moves a date-time by `seconds` and `nanos` (|nanos| < 1e9, same sign as the move).
// While the start is a leap second and the move stays inside it, the result stays a leap
// second; a move that leaves it counts the leap second as the second before (forward) or
// the second after (backward). Nothing when the day number would leave 64 bits.
std::optional<DayTime> add_to_clock(const DayTime& dt, __int128 seconds, int32_t nanos);

// The local date-time of a DateTimeValue: UTC moved by the offset.
DayTime local_day_time(const DateTimeValue& v);

// ---- Extended range ---------------------------------------------------------------------

// The date when the year lies in the extended range and month and day form a date.
std::optional<ExtendedDateValue> validate_extended_date(int64_t year, uint64_t month, uint64_t day);
// Day number of an extended date (same origin as the ordinary day numbers).
__int128 days_from_civil(const ExtendedDateValue& d);
// Nothing when the result leaves the extended range.
std::optional<ExtendedDateValue> add_extended_days(const ExtendedDateValue& d, int64_t days);
std::optional<ExtendedDateValue> add_extended_months(const ExtendedDateValue& d, int64_t months);

}  // namespace kyv
