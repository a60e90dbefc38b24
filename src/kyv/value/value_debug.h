// Debug text of values: the identity of a value for DISTINCT, grouping and UNION.
//
// Two values count as the same there exactly when their debug texts are equal byte
// for byte, so every piece of the text below is part of the behaviour. The text is
// written in one pass into one growing buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kyv {

class Value;
struct TimeOfDay;

// Whole debug text of a value, e.g. List([Integer(1), String("a")]).
std::string format_value_debug(const Value& v);
// Appends the debug text of `v` to `out`.
void append_value_debug(std::string& out, const Value& v);

// Shortest text that reads back as the same double: positional with at least one
// fraction digit for 0 and 1e-4 <= |x| < 1e16 (1.0, 0.0001), exponent form
// otherwise (1e16, 1.5e16, 1e-5); NaN, inf, -inf, -0.0.
std::string format_float_debug(double d);
void append_float_debug(std::string& out, double d);

// Double-quoted text with escapes: \" \\ \t \r \n \0, and \u{hex} for grapheme
// extenders above U+02FF and for characters that do not print.
// Bytes that form no well-formed UTF-8 sequence are kept as they are.
void append_quoted(std::string& out, std::string_view text);
// As append_quoted, but each ill-formed sequence (its longest invalid prefix) shows as
// \u{fffd}.
void append_quoted_replacing_ill_formed(std::string& out, std::string_view text);

// Debug forms of temporal pieces.
// Date: years 0..9999 as four digits, other years signed and padded to four digits
// (-0001, +10000); then -MM-DD.
void append_debug_date(std::string& out, int64_t year, unsigned month, unsigned day);
// Time of day: HH:MM:SS, a leap second as second 60, then .mmm, .uuuuuu or
// .nnnnnnnnn when the nanosecond part is not zero.
void append_debug_time(std::string& out, const TimeOfDay& t);
// Offset in seconds east of UTC: +HH:MM, with :SS only when there are seconds.
void append_debug_offset(std::string& out, int32_t offset_seconds);

}  // namespace kyv
