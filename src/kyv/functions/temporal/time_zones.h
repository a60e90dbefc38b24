// Named time zones of the IANA database (the operating system's copy), matched by exact
// name, aliases included. A zone answers two questions: its offset at a UTC instant, and
// the instants at which a local date-time occurs in it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kyv/functions/temporal/posix_zone_rule.h"

namespace kyv {

// Where a local date-time falls in a zone.
struct LocalPlacement {
  enum class Kind : uint8_t {
    Gap,       // skipped when the clocks were set forward
    Unique,    // one instant, at `offset`
    Repeated,  // two instants: `offset` (earlier, in force before the change) and `later_offset`
  };
  Kind kind = Kind::Unique;
  int32_t offset = 0;
  int32_t later_offset = 0;
};

class TimeZoneRules {
 public:
  const std::string& name() const { return name_; }
  // The offset in seconds east of UTC at an instant (seconds since 1970-01-01T00:00:00Z).
  int32_t offset_at(int64_t utc_seconds) const;
  // The instants at which the wall-clock time `local_seconds` (seconds since
  // 1970-01-01T00:00:00 local) occurs.
  LocalPlacement place(int64_t local_seconds) const;

  // Built by find_time_zone.
  TimeZoneRules(std::string name, const void* database_zone, int64_t last_transition,
                std::optional<PosixZoneRule> footer)
      : name_(std::move(name)), database_zone_(database_zone), last_transition_(last_transition),
        footer_(footer) {}

 private:
  std::string name_;
  const void* database_zone_;  // the date library's zone
  int64_t last_transition_;    // after it the footer rule (when present) governs
  std::optional<PosixZoneRule> footer_;
};

// The zone of that exact name, or null when the database holds no such zone.
std::shared_ptr<const TimeZoneRules> find_time_zone(std::string_view name);

}  // namespace kyv
