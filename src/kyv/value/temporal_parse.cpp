/*
 * Turns temporal text into typed payloads and hands failures back as values. parse_fields walks a
 * pattern and its text side by side and fills a Fields record; date_of and time_of then check that
 * enough fields were read and build the date or time from them. The extended readers try the
 * patterns first and fall back to a separate signed-year reader for years the patterns refuse. The
 * scanners take the text by reference and cut what they read off its front, so their calls must
 * follow the order of the text.
 */
#include "kyv/value/temporal_parse.h"

#include <unicode/uchar.h>

#include <limits>
#include <optional>

#include "kyv/value/calendar.h"

namespace kyv {

namespace {

using Failure = TemporalParseFailure;

// ---- Input scanning -----------------------------------------------------------------------

// The Unicode White_Space property.
bool is_white_space(uint32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

// Decodes one UTF-8 character at the front of `s`; 0 bytes when it is not well formed.
size_t decode_utf8(std::string_view s, uint32_t& cp) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c = b(0);
  size_t len = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each further byte adds its low six bits: C2 A0 starts with 2, then gives 2 * 64 + 32 = 160,
    // the no-break space.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return len;
}

// Drops leading white space, one whole character at a time. It stops at bytes it can't decode,
// which stay in the text for the next step to judge.
std::string_view skip_white_space(std::string_view s) {
  while (!s.empty()) {
    uint32_t cp = 0;
    const size_t len = decode_utf8(s, cp);
    if (len == 0 || !is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads min..max ASCII digits from the front of `s`.
Result<int64_t, Failure> scan_number(std::string_view& s, size_t min, size_t max) {
  if (s.size() < min) return make_error(Failure::TooShort);
  int64_t n = 0;
  size_t i = 0;
  for (; i < s.size() && i < max; ++i) {
    if (!is_digit(s[i])) {
      if (i < min) return make_error(Failure::Invalid);
      break;
    }
    // Only a signed year, read with no upper digit count, can be long enough to overflow here; the
    // other callers stop at nine digits or fewer.
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, s[i] - '0', &n)) {
      return make_error(Failure::OutOfRange);
    }
  }
  s.remove_prefix(i);
  return n;
}

// 1 to 9 digits scaled to nanoseconds; digits beyond the ninth are skipped.
Result<int64_t, Failure> scan_nanosecond(std::string_view& s) {
  const size_t before = s.size();
  auto v = scan_number(s, 1, 9);
  if (!v) return v;
  // The digit count matters as well as the value: "5" is one digit and is multiplied up to
  // 500,000,000, while "05" becomes 50,000,000.
  size_t consumed = before - s.size();
  int64_t nanos = *v;
  for (; consumed < 9; ++consumed) nanos *= 10;
  while (!s.empty() && is_digit(s.front())) s.remove_prefix(1);
  return nanos;
}

// ---- Parsed fields --------------------------------------------------------------------------

struct Fields {
  std::optional<int64_t> year, month, day, hour, minute, second, nanosecond;
};

// Stores one field after a range check that includes both ends. A pattern may name the same field
// twice, but both values must then agree: 5 followed by 6 gives Impossible, 5 followed by 5
// passes.
std::optional<Failure> set_field(std::optional<int64_t>& field, int64_t value, int64_t lo, int64_t hi) {
  if (value < lo || value > hi) return Failure::OutOfRange;
  if (field && *field != value) return Failure::Impossible;
  field = value;
  return std::nullopt;
}

enum class NumericField : uint8_t { Year, Month, Day, Hour, Minute, Second };

std::optional<Failure> parse_numeric(std::string_view& s, NumericField which, Fields& f) {
  s = skip_white_space(s);
  int64_t value = 0;
  // Only a year may carry a sign, and only then is its length open. An unsigned year stops after
  // four digits, so "12345-01-01" leaves "5-01-01" and fails on the hyphen that "%Y-%m-%d" expects
  // next.
  if (which == NumericField::Year && !s.empty() && (s.front() == '-' || s.front() == '+')) {
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    auto v = scan_number(s, 1, std::numeric_limits<size_t>::max());
    if (!v) return v.error();
    value = negative ? -*v : *v;
  } else {
    auto v = scan_number(s, 1, which == NumericField::Year ? 4 : 2);
    if (!v) return v.error();
    value = *v;
  }
  switch (which) {
    case NumericField::Year:
      // This range only keeps the year within 32 bits; date_of makes the calendar check later.
      return set_field(f.year, value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case NumericField::Month: return set_field(f.month, value, 1, 12);
    case NumericField::Day: return set_field(f.day, value, 1, 31);
    case NumericField::Hour: return set_field(f.hour, value, 0, 23);
    case NumericField::Minute: return set_field(f.minute, value, 0, 59);
    case NumericField::Second: return set_field(f.second, value, 0, 60);
  }
  return Failure::BadFormat;
}

bool is_pattern_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Runs the pattern over the text, filling the fields; the whole text must be used.
std::optional<Failure> parse_fields(std::string_view s, std::string_view pattern, Fields& f) {
  size_t p = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    // A run of blanks counts as one and also matches no white space at all, so a blank in the
    // pattern can't fail by itself.
    if (is_pattern_blank(c)) {
      while (p < pattern.size() && is_pattern_blank(pattern[p])) ++p;
      s = skip_white_space(s);
      continue;
    }
    if (c != '%') {
      size_t end = p;
      while (end < pattern.size() && pattern[end] != '%' && !is_pattern_blank(pattern[end])) ++end;
      // Literal text is compared as one run, up to the next percent sign or blank. Its length is
      // tested first, so a text that ends inside the run gives TooShort even if its last
      // characters differ.
      const std::string_view literal = pattern.substr(p, end - p);
      if (s.size() < literal.size()) return Failure::TooShort;
      if (s.substr(0, literal.size()) != literal) return Failure::Invalid;
      s.remove_prefix(literal.size());
      p = end;
      continue;
    }
    if (p + 1 >= pattern.size()) return Failure::BadFormat;
    const char spec = pattern[p + 1];
    p += 2;
    std::optional<Failure> failure;
    switch (spec) {
      case 'Y': failure = parse_numeric(s, NumericField::Year, f); break;
      case 'm': failure = parse_numeric(s, NumericField::Month, f); break;
      case 'd': failure = parse_numeric(s, NumericField::Day, f); break;
      case 'H': failure = parse_numeric(s, NumericField::Hour, f); break;
      case 'M': failure = parse_numeric(s, NumericField::Minute, f); break;
      case 'S': failure = parse_numeric(s, NumericField::Second, f); break;
      case '%':
        if (s.empty()) return Failure::TooShort;
        if (s.front() != '%') return Failure::Invalid;
        s.remove_prefix(1);
        break;
      case '.':
        // %.f: an optional fraction of a second.
        if (p >= pattern.size() || pattern[p] != 'f') return Failure::BadFormat;
        ++p;
        // Without the point nothing is read and the nanosecond stays unset; once the point is
        // there, at least one digit must follow.
        if (!s.empty() && s.front() == '.') {
          s.remove_prefix(1);
          auto nanos = scan_nanosecond(s);
          if (!nanos) return nanos.error();
          failure = set_field(f.nanosecond, *nanos, 0, kNanosPerSecond - 1);
        }
        break;
      default: return Failure::BadFormat;
    }
    if (failure) return failure;
  }
  // White space at the end counts as trailing input too, unless the pattern ends with a blank.
  if (!s.empty()) return Failure::TooLong;
  return std::nullopt;
}

// Needs year, month and day to have been read. set_field lets day 31 through for any month, so
// whether the day fits its month is left to make_civil_date.
PatternResult<CivilDate> date_of(const Fields& f) {
  if (!f.year || !f.month || !f.day) return make_error(Failure::NotEnough);
  auto date = make_civil_date(*f.year, static_cast<uint64_t>(*f.month), static_cast<uint64_t>(*f.day));
  if (!date) return make_error(Failure::OutOfRange);
  return *date;
}

PatternResult<TimeOfDay> time_of(const Fields& f) {
  if (!f.hour || !f.minute) return make_error(Failure::NotEnough);
  int64_t second = f.second.value_or(0);
  int64_t nanos = 0;
  // A leap second is held as second 59 with an extra billion nanoseconds: "23:59:60.5" gives secs
  // 86399 and nanos 1,500,000,000.
  if (second == 60) {  // leap second
    second = 59;
    nanos = kNanosPerSecond;
  }
  if (f.nanosecond) {
    if (!f.second) return make_error(Failure::NotEnough);
    nanos += *f.nanosecond;
  }
  return TimeOfDay{static_cast<uint32_t>(*f.hour * 3600 + *f.minute * 60 + second), static_cast<uint32_t>(nanos)};
}

// Unsigned integer text: an optional "+", then at least one digit, no larger than `max`.
std::optional<uint64_t> read_unsigned(std::string_view s, uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    // Overflow is caught before the comparison with `max`, because a wrapped number could look
    // small enough.
    if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<uint64_t>(c - '0'), &n)) {
      return std::nullopt;
    }
  }
  if (n > max) return std::nullopt;
  return n;
}

// The signed-year form of a date text: "+Y-M-D" or "-Y-M-D".
std::optional<ExtendedDateForm> parse_signed_year_date(std::string_view text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
  const bool negative = text.front() == '-';
  std::string_view rest = text.substr(1);
  const size_t hyphen = rest.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  auto magnitude = read_unsigned(rest.substr(0, hyphen), std::numeric_limits<int64_t>::max());
  if (!magnitude) return std::nullopt;
  rest.remove_prefix(hyphen + 1);
  const size_t second_hyphen = rest.find('-');
  if (second_hyphen == std::string_view::npos) return std::nullopt;
  const std::string_view day_text = rest.substr(second_hyphen + 1);
  if (day_text.find('-') != std::string_view::npos) return std::nullopt;
  auto month = read_unsigned(rest.substr(0, second_hyphen), std::numeric_limits<uint32_t>::max());
  auto day = read_unsigned(day_text, std::numeric_limits<uint32_t>::max());
  if (!month || !day) return std::nullopt;
  const int64_t year = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  // The year alone picks the form, so a bad month or day in an ordinary year fails here and is not
  // tried as an extended date.
  if (is_ordinary_year(year)) {
    auto date = make_civil_date(year, *month, *day);
    if (!date) return std::nullopt;
    return ExtendedDateForm{*date};
  }
  auto date = validate_extended_date(year, *month, *day);
  if (!date) return std::nullopt;
  return ExtendedDateForm{*date};
}

PatternResult<TimeOfDay> parse_time_of_day_text(std::string_view text) {
  auto time = parse_time_pattern(text, "%H:%M:%S%.f");
  if (time) return time;
  return parse_time_pattern(text, "%H:%M:%S");
}

}  // namespace

const char* temporal_parse_failure_text(TemporalParseFailure f) {
  switch (f) {
    case Failure::OutOfRange: return "input is out of range";
    case Failure::Impossible: return "no possible date and time matching input";
    case Failure::NotEnough: return "input is not enough for unique date and time";
    case Failure::Invalid: return "input contains invalid characters";
    case Failure::TooShort: return "premature end of input";
    case Failure::TooLong: return "trailing input";
    case Failure::BadFormat: return "bad or unsupported format string";
  }
  return "bad or unsupported format string";
}

// Fields the pattern reads but the result has no place for, such as an hour here, are still
// checked for range and agreement and then dropped.
PatternResult<CivilDate> parse_date_pattern(std::string_view text, std::string_view pattern) {
  Fields f;
  if (auto failure = parse_fields(text, pattern, f)) return make_error(*failure);
  return date_of(f);
}

PatternResult<TimeOfDay> parse_time_pattern(std::string_view text, std::string_view pattern) {
  Fields f;
  if (auto failure = parse_fields(text, pattern, f)) return make_error(*failure);
  return time_of(f);
}

PatternResult<CivilDateTime> parse_datetime_pattern(std::string_view text, std::string_view pattern) {
  Fields f;
  if (auto failure = parse_fields(text, pattern, f)) return make_error(*failure);
  auto date = date_of(f);
  if (!date) return date.take_error();
  auto time = time_of(f);
  if (!time) return time.take_error();
  return CivilDateTime{*date, *time};
}

// The pattern covers "2024-01-31" and signed years of the ordinary range. "+1000000-01-01" matches
// it too but is refused as out of range, and so reaches the signed-year reader. The reasons of
// both attempts are dropped in favour of one text.
Result<ExtendedDateForm, std::string> parse_extended_date(std::string_view text) {
  if (auto date = parse_date_pattern(text, "%Y-%m-%d")) return ExtendedDateForm{*date};
  if (auto form = parse_signed_year_date(text)) return *form;
  return make_error("Invalid date: " + std::string(text));
}

Result<ExtendedLocalDateTimeForm, std::string> parse_extended_local_datetime(std::string_view text) {
  auto ordinary = parse_datetime_pattern(text, "%Y-%m-%dT%H:%M:%S%.f");
  if (!ordinary) ordinary = parse_datetime_pattern(text, "%Y-%m-%dT%H:%M:%S");
  if (ordinary) return ExtendedLocalDateTimeForm{*ordinary};

  // From here the text is split at its first T and each half is read by itself, which lets in
  // dates beyond the ordinary range.
  const size_t t = text.find('T');
  if (t == std::string_view::npos) return make_error("Invalid datetime: " + std::string(text));
  const std::string_view time_text = text.substr(t + 1);
  // The time is read before the date, so a text with both halves bad is reported as an invalid
  // time.
  auto time = parse_time_of_day_text(time_text);
  if (!time) return make_error("Invalid time: " + std::string(time_text));
  auto date = parse_extended_date(text.substr(0, t));
  if (!date) return date.take_error();
  if (date->is_ordinary()) return ExtendedLocalDateTimeForm{CivilDateTime{date->ordinary(), *time}};
  return ExtendedLocalDateTimeForm{ExtendedDateTimeParts{date->extended(), *time}};
}

// The limit is one second short of a day either way: 86399 passes, 86400 fails.
Result<int32_t, std::string> read_offset_field(int32_t seconds) {
  if (seconds < -86399 || seconds > 86399) return make_error(std::string("invalid timezone offset"));
  return seconds;
}

// Takes no extended years, unlike parse_extended_local_datetime, and keeps the pattern's reason:
// "2024-13-01T00:00:00" stops at month 13 with "input is out of range".
Result<CivilDateTime, std::string> read_local_datetime_field(std::string_view text) {
  auto dt = parse_datetime_pattern(text, "%Y-%m-%dT%H:%M:%S%.f");
  if (!dt) return make_error(std::string(temporal_parse_failure_text(dt.error())));
  return *dt;
}

}  // namespace kyv
