// Display text of a temporal value (Date, Time, LocalTime, DateTime, LocalDateTime,
// Duration and the two extended kinds), as toString gives it.
#pragma once

#include <string>

namespace kyv {

class Value;

// The value must be of a temporal kind.
std::string temporal_display_text(const Value& v);

}  // namespace kyv
