// Number texts of the conversion functions: reading integers and floats from text,
// and the plain decimal text of a float used by toString.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyv {

// The whole text as a decimal integer: optional sign, one or more ASCII digits,
// within the signed 64-bit range. Anything else gives nothing.
std::optional<int64_t> parse_decimal_integer_text(std::string_view text);

// The whole text as a float: optional sign, then "inf", "infinity" or "nan" in any
// case, or digits with an optional point (at least one digit on either side) and an
// optional exponent. No blanks. Too large gives infinity, too small zero.
std::optional<double> parse_float_text(std::string_view text);

// Truncates toward zero, saturating at the 64-bit bounds; NaN gives 0.
int64_t saturating_float_to_integer(double d);

// Shortest text that reads back as the same double, never in exponent form, without
// a fraction when whole (3, 0.1, 1000000000000000000000, 0.0000001); "NaN", "inf",
// "-inf"; negative zero gives "-0".
std::string format_float_plain(double d);

}  // namespace kyv
