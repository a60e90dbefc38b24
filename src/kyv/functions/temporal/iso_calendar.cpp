/*
 * Converts day numbers to ISO week dates, and week or ordinal dates back to day numbers. The
 * conversions back check their fields first and return nothing for a day that does not exist.
 */
#include "kyv/functions/temporal/iso_calendar.h"

namespace kyv {

IsoWeekDate iso_week_date_of(int64_t day_number) {
  // The week-numbering year is the calendar year of the Thursday of the date's week.
  const int64_t thursday = day_number - iso_weekday(day_number) + 4;
  IsoWeekDate out;
  out.year = civil_from_days(thursday).year;
  // Sunday 2021-01-03 has its Thursday in 2020 and lies 370 days after that year's start: week 53.
  out.week = (day_number - iso_week_year_start(out.year)) / 7 + 1;
  out.weekday = iso_weekday(day_number);
  return out;
}

std::optional<int64_t> day_from_iso_week(int64_t year, int64_t week, int64_t weekday) {
  if (!is_ordinary_year(year) || weekday < 1 || weekday > 7) return std::nullopt;
  if (week < 1 || week > iso_weeks_in_year(year)) return std::nullopt;
  const int64_t day = iso_week_year_start(year) + (week - 1) * 7 + (weekday - 1);
  // The first or last week may reach into a neighbouring calendar year.
  if (!is_ordinary_day(day)) return std::nullopt;
  return day;
}

std::optional<int64_t> day_from_ordinal(int64_t year, int64_t ordinal) {
  if (!is_ordinary_year(year)) return std::nullopt;
  if (ordinal < 1 || ordinal > (is_leap_year(year) ? 366 : 365)) return std::nullopt;
  return days_from_civil(year, 1, 1) + ordinal - 1;
}

}  // namespace kyv
