// Reading the temporal texts that the constructors accept: dates (calendar, compact, ISO week
// and ordinal forms, signed years beyond the ordinary range), times of day, offsets and zone
// names, local date-times and date-times with an offset or a bracketed zone. Each reader
// tries its forms in a fixed order and refuses the text with one message when all fail.
#pragma once

#include <string_view>

#include "kyv/functions/temporal/temporal_support.h"

namespace kyv::temporal {

// A Date, or an ExtendedDate for a signed year beyond the ordinary range.
// Failure: "Invalid date string '{text}'".
ExecResult<Value> parse_date_text(std::string_view text);

// Failure: "Invalid time string '{text}'".
ExecResult<TimeOfDay> parse_time_text(std::string_view text);

// "Z", a signed offset (+HH, +HHMM, +HH:MM, +HH:MM:SS) or a zone name of the database.
// Failures: "Invalid timezone offset: {text}", "Invalid timezone offset format: {text}",
// "Invalid timezone offset hours: {piece}" (also minutes, seconds).
ExecResult<ZoneSpec> parse_zone_text(std::string_view text);

// A LocalDateTime, or an ExtendedLocalDateTime when the date is beyond the ordinary range.
ExecResult<Value> parse_local_datetime_text(std::string_view text);

// A time of day with an optional numeric offset (none means UTC).
ExecResult<TimeValue> parse_offset_time_text(std::string_view text);

// An RFC 3339 date-time, a date-time with an offset, or one with a bracketed zone name.
ExecResult<DateTimeValue> parse_datetime_text(std::string_view text);

}  // namespace kyv::temporal
