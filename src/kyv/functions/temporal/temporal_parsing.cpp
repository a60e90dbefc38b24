/*
 * Turns text into dates, times, offsets, zones and date-times by trying one form after another
 * until one fits. In the helpers that return an optional, an empty result means "not this form"
 * and lets the next be tried, while an ExecResult failure carries the message the caller will see.
 * The date-time readers cut the text at 'T' and at the zone part, then pass the pieces to the
 * date, time and zone readers. The resulting local date-time becomes a DateTime through a fixed
 * offset or the placement that a named zone gives. The functions share no mutable state.
 */
#include "kyv/functions/temporal/temporal_parsing.h"

#include <limits>
#include <string>

#include "kyv/functions/temporal/iso_calendar.h"
#include "kyv/value/temporal_parse.h"

namespace kyv::temporal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An empty text passes, so a caller that needs at least one digit must test for emptiness itself,
// as read_integer does.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A decimal integer with an optional leading sign (a '-' only when `allow_minus`), within
// [min, max].
std::optional<int64_t> read_integer(std::string_view s, int64_t min, int64_t max, bool allow_minus = true) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The sign is already gone here, so a lone "+" or "-" is refused as empty, and a second sign
  // fails the digit test.
  if (s.empty() || !all_digits(s)) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : s) {
    // Without the overflow checks a very long run of digits would wrap around and come back as an
    // unrelated small number.
    if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(c - '0'), &magnitude)) {
      return std::nullopt;
    }
  }
  constexpr uint64_t kMinMagnitude = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  if (negative) {
    if (magnitude > kMinMagnitude) return std::nullopt;
    // The magnitude 9223372036854775808 is one more than int64_t can hold as a positive number, so
    // it cannot be cast and then negated; it maps straight to the minimum.
    const int64_t v = magnitude == kMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    // Negative values are tested only against `min` and the others only against `max`. That is
    // enough as long as the range contains zero, which holds for the callers here.
    if (v < min) return std::nullopt;
    return v;
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  const int64_t v = static_cast<int64_t>(magnitude);
  if (v > max) return std::nullopt;
  return v;
}

std::optional<int64_t> read_i32(std::string_view s) {
  return read_integer(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}
// A leading '+' is still accepted; only '-' is refused.
std::optional<int64_t> read_unsigned(std::string_view s, int64_t max) { return read_integer(s, 0, max, false); }

// A fixed field of exactly s.size() characters: an optional leading '+' (or '-' for a year)
// and ASCII digits.
std::optional<int64_t> fixed_field(std::string_view s, bool is_year) {
  if (s.size() < 2) return std::nullopt;
  return read_integer(s, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), is_year);
}

Value date_value(int64_t day_number) { return Value(DateValue{to_civil_date(civil_from_days(day_number))}); }

std::optional<Value> ordinary_date(int64_t year, int64_t month, int64_t day) {
  if (month < 1 || day < 1) return std::nullopt;
  auto d = make_civil_date(year, static_cast<uint64_t>(month), static_cast<uint64_t>(day));
  if (!d) return std::nullopt;
  return Value(DateValue{*d});
}

// Step 1: "+Y-M-D" / "-Y-M-D" with a year of any size.
std::optional<ExecResult<Value>> signed_year_date(std::string_view text) {
  // The shortest text of this form, such as "+1-1-1", has six characters. An empty optional sends
  // the caller on to the other date forms, while a contained failure ends the search with its own
  // message.
  if (text.size() < 6 || (text.front() != '+' && text.front() != '-')) return std::nullopt;
  const std::string_view rest = text.substr(1);
  const size_t h1 = rest.find('-');
  if (h1 == std::string_view::npos || h1 == 0) return std::nullopt;
  auto year = read_integer(rest.substr(0, h1), std::numeric_limits<int64_t>::min() + 1,
                           std::numeric_limits<int64_t>::max());
  if (!year) return std::nullopt;
  // The year text ends before the first '-', so the number read is never negative and changing its
  // sign cannot overflow.
  if (text.front() == '-') *year = -*year;
  const std::string_view md = rest.substr(h1 + 1);
  const size_t h2 = md.find('-');
  if (h2 == std::string_view::npos) return std::nullopt;
  auto month = read_unsigned(md.substr(0, h2), 255);
  auto day = read_unsigned(md.substr(h2 + 1), 255);
  // Month and day are checked before the size of the year, so a text with month 13 is passed on as
  // not matching rather than reported as a year out of range.
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  if (is_ordinary_year(*year)) {
    if (auto v = ordinary_date(*year, *month, *day)) return ExecResult<Value>(std::move(*v));
    return std::nullopt;
  }
  // The form is certain by now and only the year is too large, so this returns the specific year
  // message in place of an empty optional.
  if (!is_extended_year(*year)) return ExecResult<Value>(year_out_of_range(*year));
  auto ext = validate_extended_date(*year, static_cast<uint64_t>(*month), static_cast<uint64_t>(*day));
  if (!ext) return std::nullopt;
  return ExecResult<Value>(Value(*ext));
}

// Length and hyphens alone fix where the digits are: "2024W05" has its week at 5, "2024-W05" at 6,
// "2024W053" adds a weekday at 7 and "2024-W05-3" has one at 9. Other layouts are refused before
// any field is cut, which keeps the fixed positions inside the text.
std::optional<Value> week_date(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string_view u = upper;
  size_t week_at = 0;
  std::optional<size_t> day_at;
  if (u.size() == 7) {
    week_at = 5;
  } else if (u.size() == 8 && u[4] == '-') {
    week_at = 6;
  } else if (u.size() == 8) {
    week_at = 5;
    day_at = 7;
  } else if (u.size() == 10 && u[4] == '-' && u[8] == '-') {
    week_at = 6;
    day_at = 9;
  } else {
    return std::nullopt;
  }
  auto year = fixed_field(u.substr(0, 4), true);
  auto week = fixed_field(u.substr(week_at, 2), false);
  // A text without a weekday digit stands for day 1 of its week.
  int64_t weekday = 1;
  if (day_at) {
    const char c = u[*day_at];
    if (c < '1' || c > '7') return std::nullopt;
    weekday = c - '0';
  }
  if (!year || !week) return std::nullopt;
  auto day = day_from_iso_week(*year, *week, weekday);
  if (!day) return std::nullopt;
  return date_value(*day);
}

std::optional<Value> ordinal_date(std::string_view year_text, std::string_view ordinal_text) {
  auto year = fixed_field(year_text, true);
  auto ordinal = fixed_field(ordinal_text, false);
  if (!year || !ordinal) return std::nullopt;
  auto day = day_from_ordinal(*year, *ordinal);
  if (!day) return std::nullopt;
  return date_value(*day);
}

// A form that matches in shape but fails in value falls through to the next test instead of ending
// the search. Length and hyphens keep the compact forms apart, so a new form must not claim a
// shape that a later one relies on.
std::optional<Value> date_forms(std::string_view text) {
  if (auto d = parse_date_pattern(text, "%Y-%m-%d")) return Value(DateValue{*d});
  const size_t n = text.size();
  if (n == 8 && all_digits(text)) {
    if (auto d = parse_date_pattern(text, "%Y%m%d")) return Value(DateValue{*d});
  }
  // Seven characters with a hyphen are read as year and month, so "2024-05" gives the first of
  // May; seven digits without one are the ordinal form further down.
  if (n == 7 && text.find('-') != std::string_view::npos) {
    const size_t h = text.find('-');
    const std::string_view after = text.substr(h + 1);
    auto year = read_i32(text.substr(0, h));
    auto month = read_unsigned(after.substr(0, after.find('-')), std::numeric_limits<uint32_t>::max());
    if (year && month) {
      if (auto v = ordinary_date(*year, *month, 1)) return v;
    }
  }
  if (n == 6 && all_digits(text)) {
    auto year = fixed_field(text.substr(0, 4), true);
    auto month = fixed_field(text.substr(4, 2), false);
    if (year && month) {
      if (auto v = ordinary_date(*year, *month, 1)) return v;
    }
  }
  if (text.find_first_of("Ww") != std::string_view::npos) {
    if (auto v = week_date(text)) return v;
  }
  // "2024-060" splits into year "2024" and day number "060".
  if (n == 8 && text[4] == '-') {
    if (auto v = ordinal_date(text.substr(0, 4), text.substr(5, 3))) return v;
  }
  if (n == 4 && all_digits(text)) {
    auto year = fixed_field(text, true);
    if (year) {
      if (auto v = ordinary_date(*year, 1, 1)) return v;
    }
  }
  if (n == 7 && all_digits(text)) {
    if (auto v = ordinal_date(text.substr(0, 4), text.substr(4, 3))) return v;
  }
  return std::nullopt;
}

// Goes from the most detailed pattern to the least, and the result of the last attempt is what a
// caller gets when none fits.
PatternResult<TimeOfDay> time_patterns(std::string_view text) {
  auto t = parse_time_pattern(text, "%H:%M:%S%.f");
  if (!t) t = parse_time_pattern(text, "%H:%M:%S");
  if (!t) t = parse_time_pattern(text, "%H:%M");
  return t;
}

// A local date-time and a zone, or the failure of either part.
ExecResult<DayTime> date_and_time(std::string_view whole, std::string_view date_text, std::string_view time_text) {
  auto date = parse_date_text(date_text);
  if (!date) return date.take_error();
  // parse_date_text may also return an extended date, which has no CivilDate to read; this test
  // must come before as_date().
  if (!date->is(Value::Kind::Date)) {
    return invalid("Invalid datetime string '" + std::string(whole) +
                   "': a date beyond the ordinary range cannot carry an offset or zone");
  }
  auto time = parse_time_text(time_text);
  if (!time) return time.take_error();
  return day_time(date->as_date().date, *time);
}

// RFC 3339: YYYY-MM-DD, 'T', 't' or a blank, HH:MM:SS[.frac], then 'Z', 'z' or +HH:MM.
std::optional<DateTimeValue> rfc3339(std::string_view s) {
  // The bounds test comes first, so a short text yields nothing instead of making substr throw.
  // The callers ask for at most four digits, so the sum cannot overflow.
  auto digits = [&](size_t at, size_t count) -> std::optional<int64_t> {
    if (at + count > s.size()) return std::nullopt;
    const std::string_view piece = s.substr(at, count);
    if (!all_digits(piece)) return std::nullopt;
    int64_t v = 0;
    for (char c : piece) v = v * 10 + (c - '0');
    return v;
  };
  auto at_is = [&](size_t at, char c) { return at < s.size() && s[at] == c; };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!at_is(4, '-') || !at_is(7, '-') || !at_is(13, ':') || !at_is(16, ':')) return std::nullopt;
  if (!(at_is(10, 'T') || at_is(10, 't') || at_is(10, ' '))) return std::nullopt;
  // The fixed part "YYYY-MM-DDTHH:MM:SS" takes up positions 0 to 18, so the fraction or the zone
  // starts at 19.
  size_t i = 19;
  int64_t nanos = 0;
  if (at_is(i, '.')) {
    ++i;
    size_t count = 0;
    while (i < s.size() && is_digit(s[i])) {
      // Digits after the ninth are consumed but dropped, which truncates the fraction to whole
      // nanoseconds and keeps `nanos` from overflowing.
      if (count < 9) nanos = nanos * 10 + (s[i] - '0');
      ++count;
      ++i;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" gives 5 with count 1, and eight more factors
    // of ten make 500,000,000.
    for (; count < 9; ++count) nanos *= 10;
  }
  int64_t offset = 0;
  if (at_is(i, 'Z') || at_is(i, 'z')) {
    ++i;
  } else if (at_is(i, '+') || at_is(i, '-')) {
    auto oh = digits(i + 1, 2), om = digits(i + 4, 2);
    if (!oh || !om || !at_is(i + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
    offset = (*oh * 3600 + *om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text fail, so a bracketed zone name is left to
  // the later forms.
  if (i != s.size()) return std::nullopt;
  auto date = make_civil_date(*year, static_cast<uint64_t>(*month), static_cast<uint64_t>(*day));
  int64_t sec = *second;
  // A leap second is stored as second 59 with an extra second of nanoseconds: "23:59:60.25"
  // becomes second 59 and 1,250,000,000, which make_time_of_day accepts only on second 59.
  if (sec == 60) {
    sec = 59;
    nanos += kNanosPerSecond;
  }
  auto time = make_time_of_day(*hour, *minute, sec, nanos);
  if (!date || !time) return std::nullopt;
  return datetime_from_local(day_time(*date, *time), static_cast<int32_t>(offset));
}

ExecResult<DateTimeValue> bracketed_zone(std::string_view text, std::string_view before, std::string_view name) {
  auto zone = find_time_zone(name);
  if (!zone) return invalid("Unknown timezone: " + std::string(name));
  // The caller has made sure that `before` contains a 'T', so the position is valid.
  const size_t t = before.find('T');
  std::string_view time_text = before.substr(t + 1);
  const size_t sign = time_text.find_last_of("+-");
  // An offset written before the bracket is cut off and not compared with the zone: in
  // "12:00+02:00" only "12:00" is kept, and the placement in the named zone supplies the offset.
  if (sign != std::string_view::npos && sign > 0) time_text = time_text.substr(0, sign);
  auto local = date_and_time(text, before.substr(0, t), time_text);
  if (!local) return local.take_error();
  const std::string refused =
      "Ambiguous or invalid datetime for timezone " + std::string(name) + ": " + std::string(text);
  const LocalPlacement p = zone->place(seconds_of(*local));
  // Skipped and repeated local times are both refused here, whereas place_in_zone refuses only the
  // skipped ones.
  if (p.kind != LocalPlacement::Kind::Unique) return invalid(refused);
  auto v = datetime_from_local(*local, p.offset, DateTimeValue::zone(std::string(name)));
  if (!v) return invalid("Ambiguous datetime for timezone: " + std::string(text));
  return std::move(*v);
}

}  // namespace

ExecResult<Value> parse_date_text(std::string_view text) {
  // The signed form goes first because it alone handles years beyond the ordinary range, and its
  // failure must reach the caller before other forms are tried.
  if (auto signed_form = signed_year_date(text)) return std::move(*signed_form);
  if (auto v = date_forms(text)) return std::move(*v);
  return invalid("Invalid date string '" + std::string(text) + "'");
}

ExecResult<TimeOfDay> parse_time_text(std::string_view text) {
  if (auto t = time_patterns(text)) return *t;
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string rebuilt;
  // Compact times are rewritten with colons and go through the same patterns again: "12" becomes
  // "12:00", "1230" becomes "12:30" and "123045.5" becomes "12:30:45.5".
  if (all_digits(whole)) {
    const size_t n = text.size();
    if (n == 2) {
      rebuilt = std::string(text) + ":00";
    } else if (n == 4) {
      rebuilt = std::string(text.substr(0, 2)) + ":" + std::string(text.substr(2, 2));
    } else if (n == 6 || (n > 6 && text[6] == '.')) {
      rebuilt = std::string(text.substr(0, 2)) + ":" + std::string(text.substr(2, 2)) + ":" +
                std::string(text.substr(4));
    }
  }
  if (!rebuilt.empty()) {
    if (auto t = time_patterns(rebuilt)) return *t;
  }
  return invalid("Invalid time string '" + std::string(text) + "'");
}

ExecResult<ZoneSpec> parse_zone_text(std::string_view text) {
  // A default ZoneSpec has offset 0 and no zone, so these spellings of UTC need no lookup.
  if (text == "+00:00" || text == "-00:00" || text == "Z") return ZoneSpec{};
  if (text.empty() || (text.front() != '+' && text.front() != '-')) {
    auto zone = find_time_zone(text);
    if (!zone) return invalid("Invalid timezone offset: " + std::string(text));
    ZoneSpec spec;
    spec.zone = std::move(zone);
    return spec;
  }
  const int64_t sign = text.front() == '-' ? -1 : 1;
  const std::string_view rest = text.substr(1);
  int64_t hours = 0, minutes = 0, seconds = 0;
  auto field = [](std::string_view piece, const char* what, int64_t& out) -> ExecStatus {
    auto v = read_i32(piece);
    if (!v) return invalid(std::string("Invalid timezone offset ") + what + ": " + std::string(piece));
    out = *v;
    return Unit{};
  };
  std::vector<std::string_view> pieces;
  if (rest.find(':') != std::string_view::npos) {
    size_t start = 0;
    // The loop runs one step past the last character so that the final piece, which no colon
    // follows, is stored too.
    for (size_t i = 0; i <= rest.size(); ++i) {
      if (i == rest.size() || rest[i] == ':') {
        pieces.push_back(rest.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  // Pieces exist only when there is a colon, and their width is free, so "+5:30" works. Without
  // colons the total length, sign included, decides: 3 for "+05" and 5 for "+0530".
  if (pieces.size() == 2 || pieces.size() == 3) {
    KYV_TRY_STATUS(field(pieces[0], "hours", hours));
    KYV_TRY_STATUS(field(pieces[1], "minutes", minutes));
    if (pieces.size() == 3) KYV_TRY_STATUS(field(pieces[2], "seconds", seconds));
  } else if (text.size() == 3) {
    KYV_TRY_STATUS(field(text.substr(1, 2), "hours", hours));
  } else if (text.size() == 5) {
    KYV_TRY_STATUS(field(text.substr(1, 2), "hours", hours));
    KYV_TRY_STATUS(field(text.substr(3, 2), "minutes", minutes));
  } else {
    return invalid("Invalid timezone offset format: " + std::string(text));
  }
  const int64_t total = sign * (hours * 3600 + minutes * 60 + seconds);
  // The limit is one second short of a day either way. The sum is kept in 64 bits, where 32-bit
  // fields cannot overflow it, and is narrowed only after this test.
  if (total < -86399 || total > 86399) return invalid("Invalid timezone offset: " + std::string(text));
  ZoneSpec spec;
  spec.offset = static_cast<int32_t>(total);
  return spec;
}

ExecResult<Value> parse_local_datetime_text(std::string_view text) {
  for (const char* pattern : {"%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M"}) {
    if (auto dt = parse_datetime_pattern(text, pattern)) return Value(LocalDateTimeValue{*dt});
  }
  const size_t t = text.find('T');
  auto date = parse_date_text(text.substr(0, t));
  if (!date) return date.take_error();
  TimeOfDay time;
  // Without a 'T' the whole text was read as the date and the time keeps its default value. The
  // test also matters because npos + 1 would wrap to 0.
  if (t != std::string_view::npos) {
    auto parsed = parse_time_text(text.substr(t + 1));
    if (!parsed) return parsed.take_error();
    time = *parsed;
  }
  if (date->is(Value::Kind::Date)) return Value(LocalDateTimeValue{CivilDateTime{date->as_date().date, time}});
  ExtendedLocalDateTimeValue ext;
  ext.date = date->as_extended_date();
  ext.hour = static_cast<uint8_t>(hour_of(time));
  ext.minute = static_cast<uint8_t>(minute_of(time));
  ext.second = static_cast<uint8_t>(second_of(time));
  ext.nanosecond = time.nanos;
  return Value(ext);
}

ExecResult<TimeValue> parse_offset_time_text(std::string_view text) {
  const size_t at = text.find_last_of("+-Z");
  std::string_view time_text = text;
  std::string_view zone_text = "+00:00";
  // In "12:30+02:00" the last sign is at 5, which gives "12:30" and "+02:00". A sign or 'Z' in the
  // first two positions cannot follow an hour, so the text is then read whole as a time.
  if (at != std::string_view::npos && at >= 2) {
    time_text = text.substr(0, at);
    zone_text = text[at] == 'Z' ? std::string_view("Z") : text.substr(at);
  }
  auto time = parse_time_text(time_text);
  if (!time) return time.take_error();
  auto zone = parse_zone_text(zone_text);
  if (!zone) return zone.take_error();
  // The zone text is "Z" or starts with a sign, so it never names a zone and the offset alone is
  // complete.
  return TimeValue{*time, zone->offset};
}

ExecResult<DateTimeValue> parse_datetime_text(std::string_view text) {
  // The forms below split at a capital 'T', so a 't' or a blank as separator is accepted only by
  // this reader.
  if (auto v = rfc3339(text)) return std::move(*v);
  if (!text.empty() && text.back() == ']') {
    const size_t open = text.rfind('[');
    if (open != std::string_view::npos) {
      const std::string_view before = text.substr(0, open);
      if (before.find('T') != std::string_view::npos) {
        // The length leaves out both brackets; since ']' is the last character and '[' comes
        // before it, the subtraction cannot wrap.
        return bracketed_zone(text, before, text.substr(open + 1, text.size() - open - 2));
      }
    }
  }
  const std::string whole(text);
  const size_t at = text.find_last_of("+-Z");
  if (at == std::string_view::npos || at < 5) return invalid("Invalid datetime string '" + whole + "': missing timezone");
  std::string offset_text = "+00:00";
  if (text[at] != 'Z') {
    std::string_view o = text.substr(at);
    o = o.substr(0, o.find('['));
    offset_text = std::string(o);
    // Short offsets are brought to the colon form: "+05" becomes "+05:00" and "+0530" becomes
    // "+05:30".
    if (o.size() == 3 && all_digits(o.substr(1))) {
      offset_text += ":00";
    } else if (o.size() == 5 && all_digits(o.substr(1))) {
      offset_text = std::string(o.substr(0, 3)) + ":" + std::string(o.substr(3));
    }
  }
  const std::string_view before = text.substr(0, at);
  const size_t t = before.find('T');
  if (t == std::string_view::npos) return invalid("Invalid datetime string '" + whole + "': must contain 'T' separator");
  // The date and time are read before the offset, so when several parts are bad the date or time
  // failure is the one reported.
  auto local = date_and_time(text, before.substr(0, t), before.substr(t + 1));
  if (!local) return local.take_error();
  auto zone = parse_zone_text(offset_text);
  if (!zone) return zone.take_error();
  auto v = datetime_from_local(*local, zone->offset);
  if (!v) return invalid("Ambiguous datetime for timezone: " + whole);
  return std::move(*v);
}

}  // namespace kyv::temporal
