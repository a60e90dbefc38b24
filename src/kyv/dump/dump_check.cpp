/*
 * Looks for the first reason why a property value or map could not be read back from a dump, and
 * returns it as text, or nothing. Values and maps call each other recursively, passing down the
 * nesting levels still left, while temporal kinds go to range checks on their date, clock and
 * offset fields. Messages gain a list index or key on the way out, except for the nesting message,
 * which is kept short inside lists and maps.
 */
#include "kyv/dump/dump_check.h"

#include <cmath>

#include "kyv/dump/utf8_check.h"
#include "kyv/value/calendar.h"

namespace kyv::dump {

namespace {

// Also serves as a marker: the list and map cases recognise this problem by comparing its text.
constexpr std::string_view kTooDeep = "value nested deeper than a dump can be read back";

bool valid_clock(const TimeOfDay& t) {
  if (t.secs >= kSecondsPerDay) return false;
  if (t.nanos < kNanosPerSecond) return true;
  // A leap second: second 59 of its minute, fraction within the second.
  return t.secs % 60 == 59 && t.nanos < 2 * kNanosPerSecond;
}

bool valid_civil_date(const CivilDate& d) {
  return is_ordinary_year(d.year) && is_valid_calendar_date(d.year, d.month, d.day);
}

bool valid_extended_date(const ExtendedDateValue& d) {
  return is_extended_year(d.year) && is_valid_calendar_date(d.year, d.month, d.day);
}

// Strictly less than a day either way: 86399 passes, 86400 does not.
bool valid_offset(int32_t offset) { return offset > -86400 && offset < 86400; }

std::optional<std::string> temporal_problem(const PropertyValue& v) {
  using Kind = PropertyValue::Kind;
  bool ok = true;
  switch (v.kind()) {
    case Kind::Date: ok = valid_civil_date(v.as_date().date); break;
    case Kind::Time: ok = valid_clock(v.as_time().time) && valid_offset(v.as_time().offset); break;
    case Kind::LocalTime: ok = valid_clock(v.as_local_time().time); break;
    case Kind::DateTime: {
      const DateTimeValue& dt = v.as_datetime();
      ok = valid_civil_date(dt.utc.date) && valid_clock(dt.utc.time) && valid_offset(dt.offset);
      // The zone name is checked only once the numeric fields have passed, so a range problem is
      // reported first.
      if (ok && dt.timezone_name) return text_problem(*dt.timezone_name);
      break;
    }
    case Kind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      ok = valid_civil_date(dt.date) && valid_clock(dt.time);
      break;
    }
    case Kind::ExtendedDate: {
      const ExtendedDateForm& f = v.as_extended_date();
      ok = f.is_ordinary() ? valid_civil_date(f.ordinary()) : valid_extended_date(f.extended());
      break;
    }
    case Kind::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeForm& f = v.as_extended_local_datetime();
      ok = f.is_ordinary() ? valid_civil_date(f.ordinary().date) && valid_clock(f.ordinary().time)
                           : valid_extended_date(f.extended().date) && valid_clock(f.extended().time);
      break;
    }
    default: break;
  }
  if (!ok) return std::string("temporal value out of the range that can be read back");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> text_problem(std::string_view text) {
  if (is_valid_utf8(text)) return std::nullopt;
  return std::string("text is not valid UTF-8");
}

std::optional<std::string> property_value_problem(const PropertyValue& v, int levels) {
  using Kind = PropertyValue::Kind;
  switch (v.kind()) {
    case Kind::Null: return std::nullopt;
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Duration:
      // A Duration costs two levels, the scalars one. Null, handled above, fits even with none
      // left.
      if (levels < (v.kind() == Kind::Duration ? 2 : 1)) return std::string(kTooDeep);
      return std::nullopt;
    case Kind::Float:
      if (!std::isfinite(v.as_float())) {
        return std::string(std::isnan(v.as_float()) ? "float NaN has no JSON form" : "infinite float has no JSON form");
      }
      if (levels < 1) return std::string(kTooDeep);
      return std::nullopt;
    case Kind::String:
      if (levels < 1) return std::string(kTooDeep);
      return text_problem(v.as_string());
    case Kind::List: {
      // From 123 levels, 61 nested lists leave 123 - 122 = 1, enough for an integer inside; a 62nd
      // list needs two and is refused, even when empty.
      if (levels < 2) return std::string(kTooDeep);
      size_t i = 0;
      for (const PropertyValue& e : v.as_list()) {
        if (auto problem = property_value_problem(e, levels - 2)) {
          if (*problem == kTooDeep) return problem;  // said once, not once per level
          return "list element " + std::to_string(i) + ": " + *problem;
        }
        ++i;
      }
      return std::nullopt;
    }
    case Kind::Map: {
      if (levels < 2) return std::string(kTooDeep);
      auto problem = property_map_problem(v.as_map(), levels - 2);
      // property_map_problem has already put the key in front, so the text is matched by its
      // ending and the prefix dropped; otherwise deep maps would pile up one key per level.
      if (problem && problem->ends_with(kTooDeep)) return std::string(kTooDeep);
      return problem;
    }
    case Kind::ExtendedDate:
    case Kind::ExtendedLocalDateTime:
      // The extended kinds cost one level, while the temporal kinds under default cost two.
      if (levels < 1) return std::string(kTooDeep);
      return temporal_problem(v);
    default:
      if (levels < 2) return std::string(kTooDeep);
      return temporal_problem(v);
  }
}

// `levels` is what each entry may use; a nested map's own two levels were taken off by the caller.
// The search stops at the first bad entry.
std::optional<std::string> property_map_problem(PropertiesRef map, int levels) {
  for (const auto& [key, value] : map) {
    std::optional<std::string> problem = text_problem(key);
    if (!problem) problem = property_value_problem(value, levels);
    if (problem) {
      std::string out = "key ";
      // A key that is not UTF-8 is left out, so the message itself stays well-formed.
      out += is_valid_utf8(key) ? "\"" + key + "\"" : "(not UTF-8)";
      out += ": ";
      out += *problem;
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace kyv::dump
