/*
 * Writes dates, times and date-times as text and parses them back. The writers and the simpler
 * parsers delegate to shared calendar and text helpers, while parse_datetime_text walks its input
 * itself with a Cursor. It reads the fields from left to right, checks the date and time ranges
 * once the whole text is consumed, then turns local time into UTC by subtracting the offset. Its
 * failures become messages through failure_text.
 */
#include "kyv/dump/temporal_json_text.h"

#include "kyv/value/calendar.h"
#include "kyv/value/temporal_parse.h"
#include "kyv/value/temporal_text.h"
#include "kyv/value/value_debug.h"

namespace kyv::dump {

namespace {

std::string failure_text(TemporalParseFailure f) { return temporal_parse_failure_text(f); }

// A cursor over an RFC 3339 text; each step reports the parse failure kinds.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool at_end() const { return i >= s.size(); }
  // Exactly `n` digits.
  std::optional<TemporalParseFailure> digits(size_t n, int64_t& out) {
    // Running out of text is TooShort and a non-digit is Invalid: for a four-digit year, "20"
    // gives the first and "20x4" the second. After a failure, out holds only the digits read so
    // far.
    out = 0;
    for (size_t k = 0; k < n; ++k, ++i) {
      if (at_end()) return TemporalParseFailure::TooShort;
      const char c = s[i];
      if (c < '0' || c > '9') return TemporalParseFailure::Invalid;
      out = out * 10 + (c - '0');
    }
    return std::nullopt;
  }
  std::optional<TemporalParseFailure> literal(char c) {
    if (at_end()) return TemporalParseFailure::TooShort;
    if (s[i] != c) return TemporalParseFailure::Invalid;
    ++i;
    return std::nullopt;
  }
};

// Returns from the enclosing function on failure, so it fits only functions whose result can be
// built from make_error. The expression is evaluated once, which matters because each step moves
// the cursor.
#define KYV_STEP(expr)                                   \
  do {                                                   \
    if (auto failure_ = (expr)) return make_error(failure_text(*failure_)); \
  } while (0)

}  // namespace

void append_date_text(std::string& out, const CivilDate& date) {
  append_debug_date(out, date.year, date.month, date.day);
}

void append_time_text(std::string& out, const TimeOfDay& time) { append_debug_time(out, time); }

void append_local_datetime_text(std::string& out, const CivilDateTime& datetime) {
  append_date_text(out, datetime.date);
  out.push_back('T');
  append_time_text(out, datetime.time);
}

void append_datetime_text(std::string& out, const DateTimeValue& value) {
  // The date must come from the shifted days, not from value.utc: 23:30 UTC at +01:00 is written
  // as 00:30 on the next day.
  const DayTime local = local_day_time(value);
  const YearMonthDay date = civil_from_days(local.days);
  append_debug_date(out, date.year, date.month, date.day);
  out.push_back('T');
  append_time_text(out, local.time);
  append_offset_text(out, value.offset);
}

Result<CivilDate, std::string> parse_date_text(std::string_view text) {
  auto date = parse_date_pattern(text, "%Y-%m-%d");
  if (!date) return make_error(failure_text(date.error()));
  return *date;
}

Result<TimeOfDay, std::string> parse_time_text(std::string_view text) {
  auto time = parse_time_pattern(text, "%H:%M:%S%.f");
  if (!time) return make_error(failure_text(time.error()));
  return *time;
}

Result<CivilDateTime, std::string> parse_local_datetime_text(std::string_view text) {
  return read_local_datetime_field(text);
}

Result<DateTimeValue, std::string> parse_datetime_text(std::string_view text) {
  Cursor c{text};
  // Year: four digits, or a sign and four or more.
  int64_t year = 0;
  if (!c.at_end() && (text[0] == '+' || text[0] == '-')) {
    const bool negative = text[0] == '-';
    ++c.i;
    const size_t start = c.i;
    while (!c.at_end() && text[c.i] >= '0' && text[c.i] <= '9') {
      // Tested before each multiplication, so year stays near 10^12 at most and cannot overflow,
      // however many digits follow.
      if (year > 100000000000LL) return make_error(failure_text(TemporalParseFailure::OutOfRange));
      year = year * 10 + (text[c.i] - '0');
      ++c.i;
    }
    // Counts digits, not magnitude: "+0099" passes this test, while "+99" is TooShort and "+99-"
    // is Invalid.
    if (c.i - start < 4) {
      return make_error(failure_text(c.at_end() ? TemporalParseFailure::TooShort : TemporalParseFailure::Invalid));
    }
    if (negative) year = -year;
  } else {
    KYV_STEP(c.digits(4, year));
  }
  int64_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  KYV_STEP(c.literal('-'));
  KYV_STEP(c.digits(2, month));
  KYV_STEP(c.literal('-'));
  KYV_STEP(c.digits(2, day));
  if (c.at_end()) return make_error(failure_text(TemporalParseFailure::TooShort));
  if (text[c.i] != 'T' && text[c.i] != 't' && text[c.i] != ' ') {
    return make_error(failure_text(TemporalParseFailure::Invalid));
  }
  ++c.i;
  KYV_STEP(c.digits(2, hour));
  KYV_STEP(c.literal(':'));
  KYV_STEP(c.digits(2, minute));
  KYV_STEP(c.literal(':'));
  KYV_STEP(c.digits(2, second));
  int64_t nanos = 0;
  if (!c.at_end() && text[c.i] == '.') {
    ++c.i;
    size_t count = 0;
    while (!c.at_end() && text[c.i] >= '0' && text[c.i] <= '9') {
      // Digits after the ninth are consumed but dropped, so the fraction is truncated, not
      // rounded.
      if (count < 9) nanos = nanos * 10 + (text[c.i] - '0');
      ++count;
      ++c.i;
    }
    if (count == 0) {
      return make_error(failure_text(c.at_end() ? TemporalParseFailure::TooShort : TemporalParseFailure::Invalid));
    }
    // Scales a short fraction up to nanoseconds: ".5" leaves nanos 5 and count 1, and eight more
    // factors of ten give 500000000.
    for (; count < 9; ++count) nanos *= 10;
  }
  if (c.at_end()) return make_error(failure_text(TemporalParseFailure::TooShort));
  int64_t offset = 0;
  const char zone = text[c.i++];
  if (zone != 'Z' && zone != 'z') {
    if (zone != '+' && zone != '-') return make_error(failure_text(TemporalParseFailure::Invalid));
    int64_t oh = 0, om = 0, os = 0;
    KYV_STEP(c.digits(2, oh));
    KYV_STEP(c.literal(':'));
    KYV_STEP(c.digits(2, om));
    if (!c.at_end() && text[c.i] == ':') {
      ++c.i;
      KYV_STEP(c.digits(2, os));
    }
    if (oh > 23 || om > 59 || os > 59) return make_error(failure_text(TemporalParseFailure::OutOfRange));
    // For "-05:30" this is 19800, negated below to -19800; subtracting it later moves the local
    // time 19800 seconds forward to UTC.
    offset = oh * 3600 + om * 60 + os;
    if (zone == '-') offset = -offset;
  }
  // Comes before the date and time range checks, so month 13 followed by stray characters reports
  // TooLong, not OutOfRange.
  if (!c.at_end()) return make_error(failure_text(TemporalParseFailure::TooLong));
  if (hour > 23 || minute > 59 || second > 60 || !is_valid_calendar_date(year, static_cast<uint64_t>(month),
                                                                        static_cast<uint64_t>(day))) {
    return make_error(failure_text(TemporalParseFailure::OutOfRange));
  }
  // One year of slack on either side, because the offset can still carry the date across a year
  // boundary; ordinary_datetime_from decides on the UTC value.
  if (year < kOrdinaryMinYear - 1 || year > kOrdinaryMaxYear + 1) {
    return make_error(failure_text(TemporalParseFailure::OutOfRange));
  }
  DayTime local;
  local.days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  uint32_t nanos_part = static_cast<uint32_t>(nanos);
  // Second 60 is kept as second 59 with a fraction of a full second or more: 23:59:60.5 becomes
  // 86399 seconds and 1500000000 nanoseconds. It is accepted at any hour and minute.
  if (second == 60) {  // a leap second
    second = 59;
    nanos_part += static_cast<uint32_t>(kNanosPerSecond);
  }
  local.time = TimeOfDay{static_cast<uint32_t>(hour * 3600 + minute * 60 + second), nanos_part};
  const DayTime utc = shift_seconds_keeping_fraction(local, -offset);
  auto civil = ordinary_datetime_from(utc);
  if (!civil) return make_error(failure_text(TemporalParseFailure::OutOfRange));
  DateTimeValue value;
  value.utc = *civil;
  value.offset = static_cast<int32_t>(offset);
  return value;
}

}  // namespace kyv::dump
