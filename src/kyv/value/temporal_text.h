// Text forms of temporal values: the display forms (toString, the Python layer, extended
// values turned into stored strings) and the stored forms of extended values in the save
// file. The debug texts live with the other debug texts, not here.
#pragma once

#include <cstdint>
#include <string>

#include "kyv/value/temporal.h"

namespace kyv {

// ---- strftime-style pieces ----------------------------------------------------------------

// %Y: years 0..9999 as four digits, any other year with an explicit sign and at least four
// digits (10000 is +10000, -1 is -0001).
void append_strftime_year(std::string& out, int64_t year);
// %Y-%m-%d
void append_strftime_date(std::string& out, int64_t year, unsigned month, unsigned day);
// %H:%M:%S; a leap second (nanosecond part of a billion or more) writes second 60.
void append_strftime_clock(std::string& out, const TimeOfDay& t);

// The nanosecond part as at least nine digits with leading zeros, trailing zeros removed
// (500,000,000 gives 5; 1 gives 000000001). Meant for a part that is not 0.
std::string format_fraction(uint32_t nanos);
// Z for 0, else +HH:MM or -HH:MM, with :SS only when there is a seconds remainder.
std::string format_offset(int32_t offset_seconds);
// As format_offset, but 0 gives +00:00.
std::string offset_text(int32_t offset_seconds);
void append_offset_text(std::string& out, int32_t offset_seconds);

// ---- Display forms ------------------------------------------------------------------------

std::string format_date(const DateValue& v);
std::string format_time(const TimeValue& v);
std::string format_local_time(const LocalTimeValue& v);
// The local date-time; seconds only when not 0 (or with a fraction), then the offset and
// the zone name in brackets when present.
std::string format_datetime(const DateTimeValue& v);
std::string format_local_datetime(const LocalDateTimeValue& v);
// ISO 8601-like: P1Y2M3DT2H, PT0S, P-1Y-1M, PT-1M-30.5S.
std::string format_duration(const DurationValue& v);
// Year with at least four digits and no plus sign; a negative year as "-" and the same text
// of its magnitude.
std::string format_extended_date(const ExtendedDateValue& v);
std::string format_extended_local_datetime(const ExtendedLocalDateTimeValue& v);

// ---- Stored forms (save file) ---------------------------------------------------------------

// Ordinary: %Y-%m-%d. Extended: years 0..9999 as four digits, larger years with "+" and no
// padding, negative years with "-" and no padding.
std::string extended_date_to_text(const ExtendedDateForm& v);
std::string extended_local_datetime_to_text(const ExtendedLocalDateTimeForm& v);

// ---- Zone texts (the `timezone` component) --------------------------------------------------

std::string time_zone_text(const TimeValue& v);
// The zone name when present, else the offset text (never Z).
std::string datetime_zone_text(const DateTimeValue& v);

}  // namespace kyv
