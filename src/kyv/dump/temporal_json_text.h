// The texts of the temporal records in the dump: written forms and the readers
// that take them back. Every text written here reads back to the same value.
//
// Date "%Y-%m-%d" (years outside 0..9999 signed, at least four digits); time
// "%H:%M:%S" with the fraction as .mmm, .uuuuuu or .nnnnnnnnn when not 0 (a leap
// second shows as second 60); local date-time: date "T" time; date-time: the local
// date-time at its offset, then the offset as +HH:MM (+00:00 for UTC), with :SS when
// the offset has seconds.
#pragma once

#include <string>
#include <string_view>

#include "kyv/value/result.h"
#include "kyv/value/temporal.h"

namespace kyv::dump {

void append_date_text(std::string& out, const CivilDate& date);
void append_time_text(std::string& out, const TimeOfDay& time);
void append_local_datetime_text(std::string& out, const CivilDateTime& datetime);
void append_datetime_text(std::string& out, const DateTimeValue& value);

// Failures carry the date library's parse texts ("premature end of input", ...).
Result<CivilDate, std::string> parse_date_text(std::string_view text);
Result<TimeOfDay, std::string> parse_time_text(std::string_view text);
Result<CivilDateTime, std::string> parse_local_datetime_text(std::string_view text);
// An RFC 3339 date-time (T, t or a blank between date and time; Z, z or an offset
// +HH:MM[:SS]); a signed year of four or more digits is accepted too. The value
// keeps the offset written and must lie in the ordinary range in UTC.
Result<DateTimeValue, std::string> parse_datetime_text(std::string_view text);

}  // namespace kyv::dump
