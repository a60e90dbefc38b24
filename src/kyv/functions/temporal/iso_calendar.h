// ISO 8601 week dates and ordinal dates over day numbers (days since 1970-01-01), on top of
// the shared calendar arithmetic.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/value/calendar.h"

namespace kyv {

// ISO day of the week: 1 = Monday ... 7 = Sunday.
constexpr int64_t iso_weekday(int64_t day_number) { return floor_mod(day_number + 3, 7) + 1; }

// Day number of the Monday of ISO week 1 of `year` (the Monday on or before January 4).
constexpr int64_t iso_week_year_start(int64_t year) {
  const int64_t jan4 = days_from_civil(year, 1, 4);
  return jan4 - (iso_weekday(jan4) - 1);
}

// 52 or 53.
constexpr int64_t iso_weeks_in_year(int64_t year) {
  return (iso_week_year_start(year + 1) - iso_week_year_start(year)) / 7;
}

struct IsoWeekDate {
  int64_t year = 0;  // the ISO week-numbering year
  int64_t week = 1;
  int64_t weekday = 1;
};

IsoWeekDate iso_week_date_of(int64_t day_number);

// The day number of an ISO week date whose year is of the ordinary range, or nothing when the
// week or weekday does not exist in that year (or the result leaves the ordinary range).
std::optional<int64_t> day_from_iso_week(int64_t year, int64_t week, int64_t weekday);

// The day number of day `ordinal` (1-based) of an ordinary-range year, or nothing.
std::optional<int64_t> day_from_ordinal(int64_t year, int64_t ordinal);

}  // namespace kyv
