// Reading temporal texts: a strftime-style pattern parser (%Y %m %d %H %M %S %.f), the
// extended-range date and date-time texts, and the checks the save-file reader applies to
// temporal fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kyv/value/result.h"
#include "kyv/value/temporal.h"

namespace kyv {

// Why a pattern parse failed; each kind has one fixed text.
enum class TemporalParseFailure : uint8_t {
  OutOfRange,  // "input is out of range"
  Impossible,  // "no possible date and time matching input"
  NotEnough,   // "input is not enough for unique date and time"
  Invalid,     // "input contains invalid characters"
  TooShort,    // "premature end of input"
  TooLong,     // "trailing input"
  BadFormat,   // "bad or unsupported format string"
};

const char* temporal_parse_failure_text(TemporalParseFailure f);

template <typename T>
using PatternResult = Result<T, TemporalParseFailure>;

// Pattern semantics: a literal character must match exactly; a blank in the pattern skips any
// white space. Numbers skip leading white space; %m %d %H %M %S take one or two digits; %Y
// takes one to four digits, or with a leading + or - any number of digits; %.f reads an
// optional "." and 1 to 9 digits (further digits are skipped); %% is a percent sign. The whole
// text must be used. Dates must lie in the ordinary range; second 60 is a leap second.
PatternResult<CivilDate> parse_date_pattern(std::string_view text, std::string_view pattern);
PatternResult<TimeOfDay> parse_time_pattern(std::string_view text, std::string_view pattern);
PatternResult<CivilDateTime> parse_datetime_pattern(std::string_view text, std::string_view pattern);

// "%Y-%m-%d", else a signed year of any size: "+1000000-01-01", "-5-3-4". Ordinary-range
// years give the Ordinary form. Failure text: "Invalid date: " and the input.
Result<ExtendedDateForm, std::string> parse_extended_date(std::string_view text);
// A date-time with the letter T; failures "Invalid datetime: " (no T), "Invalid time: " (the
// part after T) or the date's failure text.
Result<ExtendedLocalDateTimeForm, std::string> parse_extended_local_datetime(std::string_view text);

// Save-file reader rules for temporal fields.
// An offset in seconds east of UTC: -86399..86399, else "invalid timezone offset".
Result<int32_t, std::string> read_offset_field(int32_t seconds);
// A local date-time text "%Y-%m-%dT%H:%M:%S%.f"; failures give the pattern failure's text.
Result<CivilDateTime, std::string> read_local_datetime_field(std::string_view text);

}  // namespace kyv
