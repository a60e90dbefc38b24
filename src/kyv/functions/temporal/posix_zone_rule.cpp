/*
 * Parses a POSIX zone rule and computes the offset it gives at a UTC instant. The parser consumes
 * the text from left to right through a small reader and gives up at the first mismatch. The
 * resulting rule stores offsets as seconds east of UTC and its changes as yearly patterns. Each
 * offset query turns these patterns into two UTC instants for the year concerned and tests which
 * side of them the instant falls on.
 */
#include "kyv/functions/temporal/posix_zone_rule.h"

#include <cctype>

#include "kyv/value/calendar.h"

namespace kyv {

namespace {

// A cursor over the rule text: successful reads remove what they matched from the front. The view
// does not own the text, which must outlive the reader.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : s_(text) {}

  bool at_end() const { return s_.empty(); }
  // Leaves the text untouched on a mismatch, so callers can try one alternative after another.
  bool take(char c) {
    if (s_.empty() || s_.front() != c) return false;
    s_.remove_prefix(1);
    return true;
  }
  bool peek_is(char c) const { return !s_.empty() && s_.front() == c; }

  // An abbreviation: three or more letters, or anything between '<' and '>'.
  bool name() {
    if (take('<')) {
      const size_t end = s_.find('>');
      if (end == std::string_view::npos) return false;
      s_.remove_prefix(end + 1);
      return true;
    }
    size_t n = 0;
    while (n < s_.size() && std::isalpha(static_cast<unsigned char>(s_[n]))) ++n;
    if (n < 3) return false;
    s_.remove_prefix(n);
    return true;
  }

  // Stops at max_digits even if more digits follow; the next read then meets them. The small
  // limits used here also keep the value from overflowing.
  std::optional<int> number(int max_digits) {
    int value = 0;
    int digits = 0;
    while (!s_.empty() && digits < max_digits && std::isdigit(static_cast<unsigned char>(s_.front()))) {
      value = value * 10 + (s_.front() - '0');
      s_.remove_prefix(1);
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  // [+-]hh[:mm[:ss]] as signed seconds.
  std::optional<int32_t> clock() {
    int sign = 1;
    if (take('-')) sign = -1;
    else take('+');
    // Up to 167 hours, one short of a week, because a change time may lie days away from its
    // nominal day.
    auto h = number(3);
    if (!h || *h > 167) return std::nullopt;
    int32_t total = *h * 3600;
    if (take(':')) {
      auto m = number(2);
      if (!m || *m > 59) return std::nullopt;
      total += *m * 60;
      if (take(':')) {
        auto sec = number(2);
        if (!sec || *sec > 59) return std::nullopt;
        total += *sec;
      }
    }
    return sign * total;
  }

  std::optional<PosixZoneRule::Change> change() {
    PosixZoneRule::Change c;
    using Form = PosixZoneRule::ChangeDay::Form;
    if (take('M')) {
      auto m = number(2);
      if (!m || *m < 1 || *m > 12 || !take('.')) return std::nullopt;
      auto w = number(1);
      if (!w || *w < 1 || *w > 5 || !take('.')) return std::nullopt;
      auto d = number(1);
      if (!d || *d > 6) return std::nullopt;
      c.day = {Form::MonthWeekDay, 0, *m, *w, *d};
    } else if (take('J')) {
      auto n = number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      c.day = {Form::JulianNoLeap, *n, 0, 0, 0};
    } else {
      auto n = number(3);
      if (!n || *n > 365) return std::nullopt;
      c.day = {Form::ZeroBased, *n, 0, 0, 0};
    }
    // Without a time the change keeps the default of 7200, which is 02:00.
    if (take('/')) {
      auto t = clock();
      if (!t) return std::nullopt;
      c.local_seconds = *t;
    }
    return c;
  }

 private:
  std::string_view s_;
};

// Day number of the change day in `year`.
int64_t change_day_number(const PosixZoneRule::ChangeDay& d, int64_t year) {
  using Form = PosixZoneRule::ChangeDay::Form;
  const int64_t jan1 = days_from_civil(year, 1, 1);
  switch (d.form) {
    case Form::JulianNoLeap:
      // This form never counts 29 February, so day 60 is 1 March in every year and leap years need
      // one extra day from there on.
      return jan1 + d.day - 1 + ((is_leap_year(year) && d.day >= 60) ? 1 : 0);
    case Form::ZeroBased:
      return jan1 + d.day;
    case Form::MonthWeekDay: {
      const int64_t first = days_from_civil(year, static_cast<unsigned>(d.month), 1);
      const int64_t first_weekday = floor_mod(first + 4, 7);  // 1970-01-01 was a Thursday
      // Week 5 means the last such weekday, so the result may overshoot the month. For the last
      // Sunday of October 2024, the first is the 6th, four weeks on is 3 November, and one step
      // back gives 27 October.
      int64_t day = first + floor_mod(d.weekday - first_weekday, 7) + (d.week - 1) * 7;
      const int64_t next_month = first + month_length(year, static_cast<unsigned>(d.month));
      while (day >= next_month) day -= 7;
      return day;
    }
  }
  return jan1;
}

}  // namespace

int32_t PosixZoneRule::offset_at(int64_t utc_seconds) const {
  if (!has_daylight) return standard_offset;
  // The year is taken in standard local time, since the changes are defined by the local calendar.
  const int64_t year = civil_from_days(floor_div(utc_seconds + standard_offset, kSecondsPerDay)).year;
  const int64_t start = change_day_number(daylight_start.day, year) * kSecondsPerDay +
                        daylight_start.local_seconds - standard_offset;
  // Each change is stated in the time in force just before it, so the end subtracts the daylight
  // offset. With offsets 3600 and 7200, a start at 02:00 and an end at 03:00 both fall at 01:00
  // UTC.
  const int64_t end = change_day_number(daylight_end.day, year) * kSecondsPerDay +
                      daylight_end.local_seconds - daylight_offset;
  // When the start comes later in the year than the end, as in the southern hemisphere, daylight
  // time spans the new year and standard time is the stretch between end and start.
  const bool daylight = start < end ? (utc_seconds >= start && utc_seconds < end)
                                    : !(utc_seconds >= end && utc_seconds < start);
  return daylight ? daylight_offset : standard_offset;
}

std::optional<PosixZoneRule> parse_posix_zone_rule(std::string_view text) {
  RuleReader r(text);
  PosixZoneRule rule;
  if (!r.name()) return std::nullopt;
  auto std_offset = r.clock();
  if (!std_offset) return std::nullopt;
  rule.standard_offset = -*std_offset;  // POSIX counts west of Greenwich as positive
  if (r.at_end()) return rule;
  if (!r.name()) return std::nullopt;
  rule.has_daylight = true;
  // One hour ahead of standard time unless the text gives its own offset next.
  rule.daylight_offset = rule.standard_offset + 3600;
  if (!r.peek_is(',') && !r.at_end()) {
    auto dst_offset = r.clock();
    if (!dst_offset) return std::nullopt;
    rule.daylight_offset = -*dst_offset;
  }
  if (r.at_end()) {
    // The customary default: second Sunday of March to first Sunday of November.
    using Form = PosixZoneRule::ChangeDay::Form;
    rule.daylight_start = {{Form::MonthWeekDay, 0, 3, 2, 0}, 7200};
    rule.daylight_end = {{Form::MonthWeekDay, 0, 11, 1, 0}, 7200};
    return rule;
  }
  if (!r.take(',')) return std::nullopt;
  auto start = r.change();
  if (!start || !r.take(',')) return std::nullopt;
  auto end = r.change();
  // Text left over after the second change makes the whole rule invalid.
  if (!end || !r.at_end()) return std::nullopt;
  rule.daylight_start = *start;
  rule.daylight_end = *end;
  return rule;
}

}  // namespace kyv
