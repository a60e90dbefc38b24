// duration(): a Duration from a map of components or from an ISO 8601 duration text.
// Integer components are added exactly; fractional ones flow down through the units (a
// month counts 30.436875 days), and the seconds and nanoseconds end in normal form.
#include <cmath>
#include <limits>

#include "kyv/functions/temporal/temporal_builtins.h"
#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

namespace {

using i128 = __int128;

// from_map uses these values to index kKeys, so both lists must keep the same order. kUnits stays
// last because it sizes the arrays.
enum Unit : int { kYears, kMonths, kWeeks, kDays, kHours, kMinutes, kSeconds, kMillis, kMicros, kNanos, kUnits };

constexpr const char* kKeys[kUnits] = {"years",   "months",  "weeks",        "days",         "hours",
                                       "minutes", "seconds", "milliseconds", "microseconds", "nanoseconds"};

// The components of a duration: an exact integer and a floating part per unit.
struct Components {
  // Held in 128 bits so that build can scale and add 64-bit inputs without wrapping before it
  // checks the range.
  i128 exact[kUnits] = {};
  // Kept apart from the exact part so that whole numbers never pass through a double, which cannot
  // hold every integer above 2^53.
  double fraction[kUnits] = {};
};

Err<ExecutionError> out_of_range() { return invalid("Duration is out of range"); }

// Toward zero, saturating at the 64-bit limits; NaN gives 0.
i128 saturate(double v) {
  if (std::isnan(v)) return 0;
  // As a double this limit rounds up to 2^63, the first value that no longer fits, so >= is
  // needed: casting such a value to int64_t would be undefined.
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

bool fits64(i128 v) { return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max(); }

// Carries the fraction of each unit into the next smaller one, then adds the exact parts. Half a
// month is 15.2184375 days: 15 days stay, 0.2184375 days become 5.2425 hours, and the rest ends as
// 14 minutes and about 33 seconds. Months and days stay separate in the result; hours and below
// merge into seconds and nanoseconds.
ExecResult<Value> build(const Components& c, bool round_sub_second) {
  const double m = c.fraction[kYears] * 12 + c.fraction[kMonths];
  const double mt = std::trunc(m);
  const double d = c.fraction[kWeeks] * 7 + c.fraction[kDays] + (m - mt) * 30.436875;
  const double dt = std::trunc(d);
  const double h = (d - dt) * 24 + c.fraction[kHours];
  const double ht = std::trunc(h);
  const double n = (h - ht) * 60 + c.fraction[kMinutes];
  const double nt = std::trunc(n);
  const double s = (n - nt) * 60 + c.fraction[kSeconds];
  const double st = std::trunc(s);
  double sub = (c.fraction[kMillis] * 1000000 + c.fraction[kMicros] * 1000) + c.fraction[kNanos] + (s - st) * 1e9;
  // Rounding hides binary error in decimal text: for 2.3 seconds the remainder comes to just under
  // 300000000 nanoseconds, which truncation would turn into 299999999.
  sub = round_sub_second ? std::round(sub) : std::trunc(sub);

  const i128 months = saturate(mt) + c.exact[kYears] * 12 + c.exact[kMonths];
  const i128 days = saturate(dt) + c.exact[kWeeks] * 7 + c.exact[kDays];
  const i128 hours = saturate(ht) + c.exact[kHours];
  const i128 minutes = saturate(nt) + c.exact[kMinutes];
  const i128 seconds = saturate(st) + c.exact[kSeconds];
  const i128 nanos = saturate(sub) + c.exact[kMillis] * 1000000 + c.exact[kMicros] * 1000 + c.exact[kNanos];
  // Each unit must fit by itself, even if another of opposite sign would bring the total back into
  // range. This also bounds the total below, which stays far inside 128 bits.
  if (!fits64(months) || !fits64(days) || !fits64(hours) || !fits64(minutes) || !fits64(seconds) || !fits64(nanos)) {
    return out_of_range();
  }
  const i128 total = (hours * 3600 + minutes * 60 + seconds) * kNanosPerSecond + nanos;
  i128 whole = total / kNanosPerSecond;
  i128 rest = total % kNanosPerSecond;
  // Division truncates toward zero, so a negative total leaves a negative remainder. Minus 1.5
  // seconds gives whole -1 and rest -500000000, which becomes -2 and 500000000; nanoseconds thus
  // always lie in 0..999999999.
  if (rest < 0) {
    rest += kNanosPerSecond;
    whole -= 1;
  }
  // Checked again because hours that fit in 64 bits may not fit once multiplied by 3600.
  if (!fits64(whole)) return out_of_range();
  DurationValue out;
  out.months = static_cast<int64_t>(months);
  out.days = static_cast<int64_t>(days);
  out.seconds = static_cast<int64_t>(whole);
  out.nanos = static_cast<int32_t>(rest);
  return Value(out);
}

ExecResult<Value> from_map(const ValueMap& map) {
  Components c;
  // Only the known keys are looked up, so an unknown key goes unnoticed and an empty map gives a
  // zero duration.
  for (int u = 0; u < kUnits; ++u) {
    const Value* v = map.find(kKeys[u]);
    if (v == nullptr || v->is_null()) continue;  // null counts as absent
    if (v->is(Value::Kind::Integer)) {
      c.exact[u] = v->as_int();
    } else if (v->is(Value::Kind::Float)) {
      c.fraction[u] = v->as_float();
    } else {
      return invalid(std::string(kKeys[u]) + " must be a number, got " + type_name(*v));
    }
  }
  // Map input drops what is left below a nanosecond: 1.9 nanoseconds gives 1.
  return build(c, false);
}

// ---- Text form ------------------------------------------------------------------------------

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A signed decimal number: an optional sign, digits with at most one '.', at least one digit.
// Whole numbers are kept exact.
bool read_number(std::string_view s, Components& c, int unit) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t digits = 0, dots = 0;
  for (char ch : s) {
    if (is_digit(ch)) ++digits;
    else if (ch == '.') ++dots;
    else return false;
  }
  // A point may lead or trail, as in ".5" or "5.", but a lone sign or a lone point is refused.
  if (digits == 0 || dots > 1) return false;
  if (dots == 0) {
    i128 v = 0;
    for (char ch : s) {
      v = v * 10 + (ch - '0');
      // Tested after every digit, so v stops growing long before 128 bits, however long the text.
      // The limit applies to the magnitude, before the sign.
      if (v > static_cast<i128>(std::numeric_limits<int64_t>::max())) return false;
    }
    c.exact[unit] += negative ? -v : v;
    return true;
  }
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  const std::string text(s);
  const double v = std::strtod(text.c_str(), nullptr);
  c.fraction[unit] += negative ? -v : v;
  return true;
}

// Designator form: number-designator pairs, designators in the given order, each at most
// once, at least one pair.
bool read_designators(std::string_view part, std::string_view designators, const int* units, Components& c) {
  // Searching from here enforces both order and uniqueness: after M in "YMWD" it is 2, so a later
  // Y or a second M is not found.
  size_t next = 0;  // index of the first designator still allowed
  size_t pairs = 0;
  while (!part.empty()) {
    size_t end = 0;
    while (end < part.size() && (is_digit(part[end]) || part[end] == '.' || part[end] == '-' || part[end] == '+')) ++end;
    // Either no number precedes the designator or no designator follows the number. A text such as
    // "2012-02-02" is scanned as one long number and fails here, which sends from_text on to the
    // separated form.
    if (end == 0 || end == part.size()) return false;
    const size_t which = designators.find(part[end], next);
    if (which == std::string_view::npos) return false;
    if (!read_number(part.substr(0, end), c, units[which])) return false;
    next = which + 1;
    ++pairs;
    part.remove_prefix(end + 1);
  }
  return pairs > 0;
}

// Alternative forms: YYYY-MM[-DD] for the date part, hh:mm[:ss[.f]] for the time part.
bool read_separated(std::string_view part, char separator, const int* units, size_t max_pieces, Components& c) {
  size_t pieces = 0;
  size_t start = 0;
  // Runs one past the last character so that the end of the text closes the final piece.
  for (size_t i = 0; i <= part.size(); ++i) {
    if (i < part.size() && part[i] != separator) continue;
    const std::string_view piece = part.substr(start, i - start);
    // The piece count is tested before units is indexed. Requiring a leading digit rules out signs
    // and empty pieces such as the one in "12::30".
    if (pieces == max_pieces || piece.empty() || !is_digit(piece.front())) return false;
    const bool last_unit = pieces + 1 == max_pieces;
    // Only the smallest unit of the form may have a fraction: "12:30:15.5" passes, "12:30.5" does
    // not.
    if (!last_unit && piece.find('.') != std::string_view::npos) return false;
    if (!read_number(piece, c, units[pieces])) return false;
    ++pieces;
    start = i + 1;
  }
  return pieces >= 2;
}

ExecResult<Value> from_text(std::string_view text) {
  if (text.empty() || text.front() != 'P') return invalid("Duration string must start with 'P'");
  const std::string_view rest = text.substr(1);
  const size_t t = rest.find('T');
  const std::string_view date_part = rest.substr(0, t);
  const bool has_time = t != std::string_view::npos;
  const std::string_view time_part = has_time ? rest.substr(t + 1) : std::string_view();
  Components c;
  // Each array runs parallel to the designator string passed with it, so M means months before the
  // T and minutes after it. The separated date form has no place for weeks.
  static constexpr int kDateUnits[] = {kYears, kMonths, kWeeks, kDays};
  static constexpr int kAltDateUnits[] = {kYears, kMonths, kDays};
  static constexpr int kTimeUnits[] = {kHours, kMinutes, kSeconds};
  // Refuses a bare "P" and a "T" with nothing after it.
  bool ok = !(date_part.empty() && !has_time) && !(has_time && time_part.empty());
  if (ok && !date_part.empty()) {
    ok = read_designators(date_part, "YMWD", kDateUnits, c);
    if (!ok) {
      // The failed attempt may already have stored leading pairs, as "1Y2" does with its year, so
      // the second form must start from zero.
      c = Components{};
      ok = read_separated(date_part, '-', kAltDateUnits, 3, c);
    }
  }
  if (ok && has_time) {
    // Keeps the date components, so that a failed designator reading of the time part can be
    // undone without losing them.
    Components before = c;
    ok = read_designators(time_part, "HMS", kTimeUnits, c);
    if (!ok) {
      c = before;
      ok = read_separated(time_part, ':', kTimeUnits, 3, c);
    }
  }
  if (!ok) return invalid("Invalid duration string '" + std::string(text) + "'");
  return build(c, true);
}

}  // namespace

ExecResult<Value> duration_function(ValueList args) {
  if (args.size() != 1) return invalid("duration() takes 1 argument");
  const Value& x = args[0];
  switch (x.kind()) {
    case Value::Kind::Null: return Value();
    case Value::Kind::String: return from_text(x.as_string());
    case Value::Kind::Map: return from_map(x.as_map());
    default: return invalid("duration() requires a string or map");
  }
}

}  // namespace kyv::temporal
