// The POSIX TZ rule found at the end of a compiled zone file ("CET-1CEST,M3.5.0,M10.5.0/3"):
// the zone's standard and daylight offsets and the yearly changes between them. It governs
// every instant after the last transition the file lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kyv {

struct PosixZoneRule {
  // The day of a yearly change.
  struct ChangeDay {
    enum class Form : uint8_t { JulianNoLeap, ZeroBased, MonthWeekDay };
    Form form = Form::MonthWeekDay;
    int day = 0;      // JulianNoLeap 1..365, ZeroBased 0..365
    int month = 0;    // MonthWeekDay 1..12
    int week = 0;     // MonthWeekDay 1..5 (5 = last)
    int weekday = 0;  // MonthWeekDay 0 (Sunday)..6
  };
  struct Change {
    ChangeDay day;
    int32_t local_seconds = 7200;  // wall-clock time of the change, may be negative or beyond 24h
  };

  int32_t standard_offset = 0;  // seconds east of UTC
  bool has_daylight = false;
  int32_t daylight_offset = 0;
  Change daylight_start;  // in standard time
  Change daylight_end;    // in daylight time

  // The offset in force at a UTC instant (seconds since 1970-01-01T00:00:00Z).
  int32_t offset_at(int64_t utc_seconds) const;
};

// Reads a rule; nothing when the text is not a rule this reader understands (an empty
// footer included).
std::optional<PosixZoneRule> parse_posix_zone_rule(std::string_view text);

}  // namespace kyv
