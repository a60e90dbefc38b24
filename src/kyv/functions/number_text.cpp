/*
 * Converts between numbers and their decimal text, and from floats to integers. Both parsers take
 * off an optional sign, then walk the text by index and give nothing unless every character has
 * been used. The float parser checks the grammar itself and leaves the value to std::from_chars.
 * In the other direction, shortest_digits() supplies digits and an exponent, and the formatter
 * only places the point and the zeros. No state is kept between calls.
 */
#include "kyv/functions/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "kyv/value/float_digits.h"

namespace kyv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `text` is folded, so `lower_word` must already be in lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<int64_t> parse_decimal_integer_text(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  // Either sign is consumed by the increment, but only '-' sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Refuses an empty text and a sign standing alone.
  if (i == text.size()) return std::nullopt;
  // Unsigned, because the magnitude of the smallest integer, 2^63, does not fit in int64_t.
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    // Catches digits that run past 64 unsigned bits; the narrower signed bound is tested after the
    // loop. Leading zeros never overflow, however many there are.
    if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(text[i] - '0'), &magnitude))
      return std::nullopt;
  }
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
    // is not.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);  // two's complement, well defined in C++20
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<double> parse_float_text(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view body = text.substr(i);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_ascii_case(body, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // digits [. digits] [e [sign] digits], at least one mantissa digit.
  size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  size_t int_digits = i - int_start;
  size_t frac_start = i, frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    frac_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    frac_digits = i - frac_start;
  }
  // "5." and ".5" pass; "." and "e5" have no mantissa digit and are refused.
  if (int_digits + frac_digits == 0) return std::nullopt;
  size_t mantissa_end = i;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    size_t exp_start = i;
    while (i < text.size() && is_digit(text[i])) {
      // Growth stops at ten digits, so the int64_t cannot overflow, while the remaining digits are
      // still consumed.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');  // saturates
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  // Must come before the conversion, as the out-of-range branch below does not look at where
  // from_chars stopped.
  if (i != text.size()) return std::nullopt;

  // from_chars refuses a leading '+'; the sign is applied afterwards.
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + int_start, text.data() + text.size(), value,
                                   std::chars_format::general);
  // from_chars leaves `value` unchanged here and reports the same error for too large and too
  // small.
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first non-zero digit decides overflow or underflow.
    int64_t first_nonzero = -1;
    for (size_t k = int_start; k < mantissa_end; ++k) {
      if (text[k] == '.') continue;
      if (text[k] != '0') {
        // Position of the digit with the point left out: in "0.001e-400" the 1 is at position 3.
        size_t digits_before = k < frac_start ? k - int_start : int_digits + (k - frac_start);
        first_nonzero = static_cast<int64_t>(digits_before);
        break;
      }
    }
    // For "0.001e-400" this is 1 - 1 - 3 - 400 = -403, giving zero; "12e400" gives 2 - 1 - 0 + 400
    // = 401, infinity.
    int64_t magnitude = static_cast<int64_t>(int_digits) - 1 - first_nonzero + exponent;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

int64_t saturating_float_to_integer(double d) {
  if (std::isnan(d)) return 0;
  // This bound is 2^63, which a double holds exactly, unlike the largest int64_t. Casting a value
  // at or beyond it would be undefined.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);  // in range: truncates toward zero
}

std::string format_float_plain(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  // signbit() also sees the sign of negative zero, which d < 0 would miss.
  if (std::signbit(d)) out += '-';
  if (d == 0) return out + "0";
  // Shortest round-trip digits, laid out positionally.
  const ShortestDigits shortest = shortest_digits(std::fabs(d));
  std::string digits(shortest.text());
  // Value = 0.digits × 10^(exponent + 1).
  int point = shortest.exponent + 1;  // digits before the decimal point
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // 0.00012 has digits "12" and point -3: "0.", three zeros, then "12".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // 1500 has digits "15" and point 4, so two zeros follow.
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 has digits "125" and point 2, so the split falls after "12".
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
}

}  // namespace kyv
