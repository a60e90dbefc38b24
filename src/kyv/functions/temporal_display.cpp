/*
 * Turns a temporal value into display text by handing it to the formatter for its own kind.
 */
#include "kyv/functions/temporal_display.h"

#include "kyv/value/temporal_text.h"
#include "kyv/value/value.h"

namespace kyv {

std::string temporal_display_text(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Date: return format_date(v.as_date());
    case Value::Kind::Time: return format_time(v.as_time());
    case Value::Kind::LocalTime: return format_local_time(v.as_local_time());
    case Value::Kind::DateTime: return format_datetime(v.as_datetime());
    case Value::Kind::LocalDateTime: return format_local_datetime(v.as_local_datetime());
    case Value::Kind::Duration: return format_duration(v.as_duration());
    case Value::Kind::ExtendedDate: return format_extended_date(v.as_extended_date());
    case Value::Kind::ExtendedLocalDateTime:
      return format_extended_local_datetime(v.as_extended_local_datetime());
    // Other kinds give an empty string, not an error, so a temporal kind added without a case here
    // would silently display as nothing.
    default: return {};
  }
}

}  // namespace kyv
