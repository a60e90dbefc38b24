/*
 * Converts between calendar dates and day numbers, and builds month, day and clock moves on top of
 * those conversions. Day moves go through the day number, month moves through a count of months,
 * and clock moves through seconds of the day with a floor-divided carry into the day. Sums that
 * could pass 64 bits are formed in 128 bits, and the functions returning an optional test the
 * range before they narrow a result.
 */
#include "kyv/value/calendar.h"

#include <limits>

namespace kyv {

namespace {

using i128 = __int128;

// Built-in division truncates toward zero, so one is taken off when a remainder is left and the
// signs differ: -1 / 12 gives 0, corrected to -1.
constexpr i128 floor_div128(i128 a, i128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 365 y' + y'/4 - y'/100 + y'/400 + (153 m' - 457)/5 + d with the year starting in March
// (floor divisions), before the origin is fixed.
constexpr i128 raw_day_count(i128 year, unsigned month, unsigned day) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year, so no month offset depends on leap years.
  const i128 y = month <= 2 ? year - 1 : year;
  const i128 m = month <= 2 ? month + 12 : month;
  return 365 * y + floor_div128(y, 4) - floor_div128(y, 100) + floor_div128(y, 400) +
         floor_div128(153 * m - 457, 5) + day;
}

// Comes to 719469, one more than the shift in civil_from_days, because raw_day_count counts the
// day of the month from 1.
constexpr i128 kRawEpoch = raw_day_count(1970, 1, 1);

bool fits_int64(i128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

}  // namespace

// Splits the day number into 400-year eras of 146097 days, then into a year starting in March. Day
// 0 gives z 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year 306 and shifted_month
// 10, hence 1970-01-01.
YearMonthDay civil_from_days(int64_t days) {
  const int64_t z = days + 719468;  // day 0 of the era is 0000-03-01
  const int64_t era = floor_div(z, 146097);
  const int64_t day_of_era = z - era * 146097;  // 0..146096
  // The corrections remove leap days so that 365 divides evenly. The last term matters only on day
  // 146096, where it keeps the result at 399 instead of 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // 0..399
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March = 0
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  YearMonthDay out;
  // January and February belong to the March-based year before, so the civil year is one higher.
  out.year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  out.month = static_cast<uint8_t>(month);
  out.day = static_cast<uint8_t>(day);
  return out;
}

std::optional<CivilDate> make_civil_date(int64_t year, uint64_t month, uint64_t day) {
  // The full-width month and day are checked before the casts below, so a month of 257 is refused
  // rather than wrapped to 1.
  if (!is_ordinary_year(year) || !is_valid_calendar_date(year, month, day)) return std::nullopt;
  return CivilDate{static_cast<int32_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

std::optional<CivilDate> ordinary_date_from_days(int64_t days) {
  if (!is_ordinary_day(days)) return std::nullopt;
  return to_civil_date(civil_from_days(days));
}

CivilDate to_civil_date(const YearMonthDay& ymd) {
  return CivilDate{static_cast<int32_t>(ymd.year), ymd.month, ymd.day};
}

YearMonthDay to_year_month_day(const CivilDate& d) { return YearMonthDay{d.year, d.month, d.day}; }

YearMonthDay add_months_clamped(const YearMonthDay& date, int64_t months) {
  // Months counted from January of year 0, so one floor division yields the year. 2024-01-31 plus
  // 1 month gives 24289, hence year 2024, month 2, and the day drops to 29. A count of -1 gives
  // year -1, month 12.
  const i128 count = static_cast<i128>(date.year) * 12 + (date.month - 1) + months;
  const i128 year = floor_div128(count, 12);
  YearMonthDay out;
  out.year = static_cast<int64_t>(year);
  out.month = static_cast<uint8_t>(count - year * 12 + 1);
  const unsigned last = month_length(out.year, out.month);
  out.day = static_cast<uint8_t>(date.day > last ? last : date.day);
  return out;
}

DayTime to_day_time(const CivilDateTime& dt) { return DayTime{days_from_civil(dt.date), dt.time}; }

std::optional<CivilDateTime> ordinary_datetime_from(const DayTime& dt) {
  auto date = ordinary_date_from_days(dt.days);
  if (!date) return std::nullopt;
  return CivilDateTime{*date, dt.time};
}

// The nanoseconds are copied unchanged, even at 1e9 or above. Only the seconds carry: 3600 moved
// by -7200 is -3600, which becomes second 82800 of the day before. The resulting day is cast
// unchecked, so it must fit 64 bits.
DayTime shift_seconds_keeping_fraction(const DayTime& dt, int64_t seconds) {
  const i128 secs = static_cast<i128>(dt.time.secs) + seconds;
  const i128 carry = floor_div128(secs, kSecondsPerDay);
  DayTime out;
  out.days = static_cast<int64_t>(dt.days + carry);
  out.time.secs = static_cast<uint32_t>(secs - carry * kSecondsPerDay);
  out.time.nanos = dt.time.nanos;
  return out;
}

std::optional<DayTime> add_to_clock(const DayTime& dt, i128 seconds, int32_t nanos) {
  i128 secs = dt.time.secs;
  int64_t frac = dt.time.nanos;
  // Nanoseconds of 1e9 or more mark a leap second, held on top of the second in secs.
  if (frac >= kNanosPerSecond) {
    // Inside a leap second: stay there while the move does not leave it.
    if (seconds > 0 || (nanos > 0 && frac + nanos >= 2 * kNanosPerSecond)) {
      frac -= kNanosPerSecond;
    } else if (seconds < 0) {
      frac -= kNanosPerSecond;
      // Going backward, the leap second counts as the following second: second 86399 with 1.5e9
      // nanos, moved by -1, becomes 86400 with 0.5e9 and ends at 86399 with 0.5e9.
      secs += 1;
    } else {
      // Here seconds is 0. A negative nanos may still drop below 1e9, which lands in the ordinary
      // second of the same secs: 1.2e9 - 0.5e9 = 0.7e9.
      DayTime out = dt;
      out.time.nanos = static_cast<uint32_t>(frac + nanos);
      return out;
    }
  }
  secs += seconds;
  frac += nanos;
  // frac started below 1e9 and |nanos| is below 1e9, so a single borrow or carry is enough.
  if (frac < 0) {
    frac += kNanosPerSecond;
    secs -= 1;
  } else if (frac >= kNanosPerSecond) {
    frac -= kNanosPerSecond;
    secs += 1;
  }
  const i128 carry = floor_div128(secs, kSecondsPerDay);
  const i128 days = dt.days + carry;
  if (!fits_int64(days)) return std::nullopt;
  DayTime out;
  out.days = static_cast<int64_t>(days);
  out.time.secs = static_cast<uint32_t>(secs - carry * kSecondsPerDay);
  out.time.nanos = static_cast<uint32_t>(frac);
  return out;
}

DayTime local_day_time(const DateTimeValue& v) {
  return shift_seconds_keeping_fraction(to_day_time(v.utc), v.offset);
}

std::optional<ExtendedDateValue> validate_extended_date(int64_t year, uint64_t month, uint64_t day) {
  if (!is_extended_year(year) || !is_valid_calendar_date(year, month, day)) return std::nullopt;
  return ExtendedDateValue{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

i128 days_from_civil(const ExtendedDateValue& d) { return raw_day_count(d.year, d.month, d.day) - kRawEpoch; }

std::optional<ExtendedDateValue> add_extended_days(const ExtendedDateValue& d, int64_t days) {
  const i128 target = days_from_civil(d) + days;
  // Compared in 128 bits before the cast, since a large `days` can push the target past 64 bits.
  if (target < kExtendedMinDay || target > kExtendedMaxDay) return std::nullopt;
  const YearMonthDay ymd = civil_from_days(static_cast<int64_t>(target));
  return validate_extended_date(ymd.year, ymd.month, ymd.day);
}

std::optional<ExtendedDateValue> add_extended_months(const ExtendedDateValue& d, int64_t months) {
  // Checked before the move as well as after it, because add_months_clamped expects a year of the
  // extended range. The month and day of `d` are taken as valid.
  if (!is_extended_year(d.year)) return std::nullopt;
  const YearMonthDay moved = add_months_clamped(YearMonthDay{d.year, d.month, d.day}, months);
  if (!is_extended_year(moved.year)) return std::nullopt;
  return ExtendedDateValue{moved.year, moved.month, moved.day};
}

}  // namespace kyv
