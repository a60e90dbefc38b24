/*
 * Writes temporal values as text by appending piece by piece to one string. The format functions
 * give display texts, while the two extended to_text functions give stored texts in the shape that
 * parse_extended_date and parse_extended_local_datetime read. Both kinds share the helpers for
 * padded numbers, clocks, offsets and fractions, and for extended dates they differ in how the
 * year is signed and padded. Fields are written as they stand, with no range check.
 */
#include "kyv/value/temporal_text.h"

#include "kyv/value/calendar.h"

namespace kyv {

namespace {

using u128 = unsigned __int128;

void append_unsigned(std::string& out, u128 v, size_t min_digits = 1) {
  // A 128-bit number has at most 39 digits. They come out lowest first and are then written in
  // reverse.
  char buf[40];
  size_t n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<unsigned>(v % 10));
    v /= 10;
  } while (v != 0);
  for (size_t i = n; i < min_digits; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

void append_signed(std::string& out, __int128 v) {
  if (v < 0) {
    out.push_back('-');
    // Negating in the unsigned type is defined even for the lowest value, whose magnitude the
    // signed type can't hold.
    append_unsigned(out, -static_cast<u128>(v));
  } else {
    append_unsigned(out, static_cast<u128>(v));
  }
}

u128 magnitude(int64_t v) { return v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v); }

void append_two(std::string& out, unsigned v) { append_unsigned(out, v, 2); }

// "-MM-DD", the part of every date text after the year.
void append_month_day(std::string& out, unsigned month, unsigned day) {
  out.push_back('-');
  append_two(out, month);
  out.push_back('-');
  append_two(out, day);
}

// "." and the fraction, only for a nanosecond part that is not 0.
void append_fraction(std::string& out, uint32_t nanos) {
  // A leap second shows as second 60; its fraction is what lies beyond the billion.
  nanos %= kNanosPerSecond;
  if (nanos == 0) return;
  out.push_back('.');
  out += format_fraction(nanos);
}

// The year is padded to four digits and takes no plus sign: year 1000000 gives "1000000-01-01" and
// year -5 starts with "-0005".
void append_extended_display_date(std::string& out, const ExtendedDateValue& v) {
  if (v.year < 0) out.push_back('-');
  append_unsigned(out, magnitude(v.year), 4);
  append_month_day(out, v.month, v.day);
}

// Above 9999 the plus sign is needed to read the text back, since an unsigned %Y takes at most
// four digits. Signed years are not padded: -5 starts with "-5" and 1000000 with "+1000000", while
// 12 starts with "0012".
void append_extended_stored_date(std::string& out, const ExtendedDateValue& v) {
  if (v.year < 0) {
    out.push_back('-');
    append_unsigned(out, magnitude(v.year));
  } else if (v.year > 9999) {
    out.push_back('+');
    append_unsigned(out, magnitude(v.year));
  } else {
    append_unsigned(out, magnitude(v.year), 4);
  }
  append_month_day(out, v.month, v.day);
}

void append_local_datetime(std::string& out, const CivilDateTime& dt) {
  append_strftime_date(out, dt.date.year, dt.date.month, dt.date.day);
  out.push_back('T');
  append_strftime_clock(out, dt.time);
  append_fraction(out, dt.time.nanos);
}

}  // namespace

void append_strftime_year(std::string& out, int64_t year) {
  if (year >= 0 && year <= 9999) {
    append_unsigned(out, static_cast<u128>(year), 4);
    return;
  }
  out.push_back(year < 0 ? '-' : '+');
  append_unsigned(out, magnitude(year), 4);
}

void append_strftime_date(std::string& out, int64_t year, unsigned month, unsigned day) {
  append_strftime_year(out, year);
  append_month_day(out, month, day);
}

void append_strftime_clock(std::string& out, const TimeOfDay& t) {
  // A leap second is kept as second 59 with a billion or more nanoseconds, so it shows as 60;
  // append_fraction drops that billion.
  const unsigned second = t.secs % 60 + (t.nanos >= kNanosPerSecond ? 1 : 0);
  append_two(out, t.secs / 3600);
  out.push_back(':');
  append_two(out, t.secs / 60 % 60);
  out.push_back(':');
  append_two(out, second);
}

void append_offset_text(std::string& out, int32_t offset_seconds) {
  out.push_back(offset_seconds < 0 ? '-' : '+');
  // The parts are cut from the magnitude, so only the sign in front is negative: -19800 gives
  // "-05:30".
  const uint32_t abs = static_cast<uint32_t>(magnitude(offset_seconds));
  append_two(out, abs / 3600);
  out.push_back(':');
  append_two(out, abs / 60 % 60);
  if (abs % 60 != 0) {
    out.push_back(':');
    append_two(out, abs % 60);
  }
}

// Pads to nine digits before cutting the zeros at the end, because leading zeros carry the value:
// 1000 gives "000001" and 500,000,000 gives "5". The point is left to the caller.
std::string format_fraction(uint32_t nanos) {
  std::string out;
  append_unsigned(out, nanos, 9);
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  return out;
}

std::string format_offset(int32_t offset_seconds) {
  if (offset_seconds == 0) return "Z";
  return offset_text(offset_seconds);
}

std::string offset_text(int32_t offset_seconds) {
  std::string out;
  append_offset_text(out, offset_seconds);
  return out;
}

std::string format_date(const DateValue& v) {
  std::string out;
  append_strftime_date(out, v.date.year, v.date.month, v.date.day);
  return out;
}

std::string format_local_time(const LocalTimeValue& v) {
  std::string out;
  append_strftime_clock(out, v.time);
  append_fraction(out, v.time.nanos);
  return out;
}

std::string format_time(const TimeValue& v) {
  std::string out;
  append_strftime_clock(out, v.time);
  append_fraction(out, v.time.nanos);
  out += format_offset(v.offset);
  return out;
}

std::string format_local_datetime(const LocalDateTimeValue& v) {
  std::string out;
  append_local_datetime(out, v.datetime);
  return out;
}

std::string format_datetime(const DateTimeValue& v) {
  // The date is taken after the shift to local time, since the offset can move it: 23:30 UTC at
  // 3600 seconds east shows 00:30 on the next day.
  const DayTime local = local_day_time(v);
  const YearMonthDay date = civil_from_days(local.days);
  std::string out;
  append_strftime_date(out, date.year, date.month, date.day);
  out.push_back('T');
  // Nanoseconds are tested first, because 10:20:00.5 sits on a whole minute and must still show
  // its seconds.
  if (local.time.nanos != 0) {
    append_strftime_clock(out, local.time);
    append_fraction(out, local.time.nanos);
  } else if (local.time.secs % 60 != 0) {
    append_strftime_clock(out, local.time);
  } else {
    // A whole minute drops its seconds.
    append_two(out, local.time.secs / 3600);
    out.push_back(':');
    append_two(out, local.time.secs / 60 % 60);
  }
  out += format_offset(v.offset);
  if (v.timezone_name) {
    out.push_back('[');
    out += *v.timezone_name;
    out.push_back(']');
  }
  return out;
}

std::string format_duration(const DurationValue& v) {
  std::string out = "P";
  if (v.months != 0) {
    // -14 months split into -1 year and -2 months, written "-1Y-2M".
    const int64_t years = v.months / 12;  // both parts carry the sign of the months
    const int64_t months = v.months - 12 * years;
    if (years != 0) {
      append_signed(out, years);
      out.push_back('Y');
    }
    if (months != 0) {
      append_signed(out, months);
      out.push_back('M');
    }
  }
  if (v.days != 0) {
    append_signed(out, v.days);
    out.push_back('D');
  }
  // A duration with no parts at all still needs one, so it is written "PT0S".
  if (v.seconds == 0 && v.nanos == 0) {
    if (v.months == 0 && v.days == 0) out += "T0S";
    return out;
  }
  out.push_back('T');
  // Seconds and nanoseconds may differ in sign, so they are joined before being split again: -1 s
  // and 500,000,000 ns make -500,000,000 ns, written "PT-0.5S". The 128-bit type holds the product
  // for any int64_t seconds.
  const __int128 total = static_cast<__int128>(v.seconds) * kNanosPerSecond + v.nanos;
  if (total == 0) {
    out += "0S";
    return out;
  }
  const char* sign = total < 0 ? "-" : "";
  const u128 abs = total < 0 ? -static_cast<u128>(total) : static_cast<u128>(total);
  const u128 whole_seconds = abs / kNanosPerSecond;
  const u128 hours = whole_seconds / 3600;
  const unsigned minutes = static_cast<unsigned>(whole_seconds % 3600 / 60);
  const unsigned seconds = static_cast<unsigned>(whole_seconds % 60);
  const uint32_t fraction = static_cast<uint32_t>(abs % kNanosPerSecond);
  // Each part repeats the sign, so -3661 s gives "PT-1H-1M-1S". Hours are not carried into days:
  // 90000 s stays "PT25H".
  if (hours != 0) {
    out += sign;
    append_unsigned(out, hours);
    out.push_back('H');
  }
  if (minutes != 0) {
    out += sign;
    append_unsigned(out, minutes);
    out.push_back('M');
  }
  // A fraction alone still needs a 0 before it: 60.5 s gives "PT1M0.5S".
  if (seconds != 0 || fraction != 0) {
    out += sign;
    append_unsigned(out, seconds);
    append_fraction(out, fraction);
    out.push_back('S');
  }
  return out;
}

std::string format_extended_date(const ExtendedDateValue& v) {
  std::string out;
  append_extended_display_date(out, v);
  return out;
}

// Seconds are written even when they are 0, unlike in format_datetime.
std::string format_extended_local_datetime(const ExtendedLocalDateTimeValue& v) {
  std::string out;
  append_extended_display_date(out, v.date);
  out.push_back('T');
  append_two(out, v.hour);
  out.push_back(':');
  append_two(out, v.minute);
  out.push_back(':');
  append_two(out, v.second);
  append_fraction(out, v.nanosecond);
  return out;
}

std::string extended_date_to_text(const ExtendedDateForm& v) {
  std::string out;
  if (v.is_ordinary()) {
    const CivilDate& d = v.ordinary();
    append_strftime_date(out, d.year, d.month, d.day);
  } else {
    append_extended_stored_date(out, v.extended());
  }
  return out;
}

std::string extended_local_datetime_to_text(const ExtendedLocalDateTimeForm& v) {
  std::string out;
  if (v.is_ordinary()) {
    append_local_datetime(out, v.ordinary());
  } else {
    const ExtendedDateTimeParts& parts = v.extended();
    append_extended_stored_date(out, parts.date);
    out.push_back('T');
    append_strftime_clock(out, parts.time);
    append_fraction(out, parts.time.nanos);
  }
  return out;
}

std::string time_zone_text(const TimeValue& v) { return offset_text(v.offset); }

// The zone name wins over the offset when there is one; without a name, offset 0 gives "+00:00",
// not "Z".
std::string datetime_zone_text(const DateTimeValue& v) {
  if (v.timezone_name) return *v.timezone_name;
  return offset_text(v.offset);
}

}  // namespace kyv
