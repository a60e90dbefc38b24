/*
 * Writes the debug text of a value: its variant name followed by the payload in parentheses, as in
 * Integer(5). append_value_debug writes the name and calls append_payload, which calls back into
 * it for list elements and map values, so nesting follows the value's structure. Everything is
 * appended to one caller-supplied string. Text goes through a quoting writer that escapes what
 * would not be visible, and floats have a writer of their own. Date, clock and offset pieces come
 * from the shared temporal text functions.
 */
#include "kyv/value/value_debug.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "kyv/value/calendar.h"
#include "kyv/value/float_digits.h"
#include "kyv/value/temporal_text.h"
#include "kyv/value/value.h"

namespace kyv {
namespace {

void append_int(std::string& out, int64_t v) {
  // A signed 64-bit number takes at most 20 characters, so the conversion cannot run out of room
  // and its error code is not checked. to_chars adds no terminator; r.ptr marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// `v` in at least `width` digits with leading zeros.
void append_padded(std::string& out, uint64_t v, size_t width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  size_t n = static_cast<size_t>(r.ptr - buf);
  // 5 at width 3 becomes 005; a number longer than the width is written whole.
  if (n < width) out.append(width - n, '0');
  out.append(buf, n);
}

// ---- quoted text ----

bool is_unprintable(UChar32 c) {
  // Decided by Unicode general category. Code points in the listed categories have no dependable
  // visible form and are escaped by the caller.
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      // Other spaces, such as U+00A0, would look like a plain blank, so only the ASCII space
      // passes.
      return c != ' ';
    default:
      return false;
  }
}

void append_unicode_escape(std::string& out, UChar32 c) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(c), 16);
  out += "\\u{";
  out.append(buf, r.ptr);
  out += '}';
}

// What the quoted writer does with bytes that form no well-formed UTF-8 sequence.
enum class IllFormed { KeepBytes, Replace };

// Works in two modes: runs of plain ASCII are copied in one piece, and anything else is decoded
// one code point at a time. Each pass of the loop must move `i` forward.
void append_quoted_text(std::string& out, std::string_view text, IllFormed ill_formed) {
  out += '"';
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t len = text.size();
  size_t i = 0;
  while (i < len) {
    uint8_t b = s[i];
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
      // Run of plain printable ASCII.
      size_t start = i;
      while (i < len) {
        uint8_t c = s[i];
        // Must stay the exact opposite of the test that opened the run. If this stopped at a byte
        // that test accepts, `i` would not move and the loop would never end.
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') break;
        ++i;
      }
      out.append(text.substr(start, i - start));
      continue;
    }
    // U8_NEXT moves `i` past the sequence, so the start is kept to copy its original bytes.
    size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);  // an ill-formed sequence is taken as its longest invalid prefix
    if (c < 0) {
      // Raw bytes keep distinct texts distinct; the replacement shows where they were.
      if (ill_formed == IllFormed::KeepBytes) {
        out.append(text.substr(start, i - start));
      } else {
        append_unicode_escape(out, 0xfffd);
      }
      continue;
    }
    // Each `continue` belongs to the while loop, so a character with a short escape skips the
    // general test below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if ((c > 0x2ff && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) || is_unprintable(c)) {
      append_unicode_escape(out, c);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
}

// ---- records ----

void append_map(std::string& out, const ValueMap& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    // Keys are bare quoted text while values carry their variant name: {"a": Integer(1)}.
    append_quoted(out, k);
    out += ": ";
    append_value_debug(out, v);
  }
  out += '}';
}

// Reads the fields directly and does not check the pending link, so the record must come from
// as_node or as_path; an unread one would print without its contents.
void append_node(std::string& out, const NodeValue& n) {
  out += "NodeValue { id: ";
  append_uint(out, n.id);
  out += ", labels: [";
  for (size_t i = 0; i < n.labels.size(); ++i) {
    if (i) out += ", ";
    append_quoted(out, n.labels[i]);
  }
  out += "], properties: ";
  append_map(out, n.properties);
  out += " }";
}

void append_relationship(std::string& out, const RelationshipValue& r) {
  out += "RelationshipValue { id: ";
  append_uint(out, r.id);
  out += ", rel_type: ";
  append_quoted(out, r.rel_type);
  out += ", start_node_id: ";
  append_uint(out, r.start_node_id);
  out += ", end_node_id: ";
  append_uint(out, r.end_node_id);
  out += ", properties: ";
  append_map(out, r.properties);
  out += " }";
}

// Nodes and relationships are written as plain records, without the Node(...) wrapper a Value
// would get.
void append_path(std::string& out, const PathValue& p) {
  out += "PathValue { nodes: [";
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    if (i) out += ", ";
    append_node(out, p.nodes[i]);
  }
  out += "], relationships: [";
  for (size_t i = 0; i < p.relationships.size(); ++i) {
    if (i) out += ", ";
    append_relationship(out, p.relationships[i]);
  }
  out += "] }";
}

void append_civil_date(std::string& out, const CivilDate& d) {
  append_debug_date(out, d.year, d.month, d.day);
}

void append_extended_date(std::string& out, const ExtendedDateValue& d) {
  out += "ExtendedDateValue { year: ";
  append_int(out, d.year);
  out += ", month: ";
  append_uint(out, d.month);
  out += ", day: ";
  append_uint(out, d.day);
  out += " }";
}

// Writes only what stands between the parentheses. The record accessors used here read pending
// contents first, so printing a value can trigger a read.
void append_payload(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: break;
    case Value::Kind::Boolean: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::Integer: append_int(out, v.as_int()); break;
    case Value::Kind::Float: append_float_debug(out, v.as_float()); break;
    case Value::Kind::String: append_quoted(out, v.as_string()); break;
    case Value::Kind::List: {
      out += '[';
      const ValueList& l = v.as_list();
      for (size_t i = 0; i < l.size(); ++i) {
        if (i) out += ", ";
        append_value_debug(out, l[i]);
      }
      out += ']';
      break;
    }
    case Value::Kind::Map: append_map(out, v.as_map()); break;
    case Value::Kind::Node: append_node(out, v.as_node()); break;
    case Value::Kind::Relationship: append_relationship(out, v.as_relationship()); break;
    case Value::Kind::Path: append_path(out, v.as_path()); break;
    case Value::Kind::Date:
      out += "DateValue { date: ";
      append_civil_date(out, v.as_date().date);
      out += " }";
      break;
    case Value::Kind::Time:
      out += "TimeValue { time: ";
      append_debug_time(out, v.as_time().time);
      out += ", offset: ";
      append_debug_offset(out, v.as_time().offset);
      out += " }";
      break;
    case Value::Kind::LocalTime:
      out += "LocalTimeValue { time: ";
      append_debug_time(out, v.as_local_time().time);
      out += " }";
      break;
    case Value::Kind::DateTime: {
      const DateTimeValue& dt = v.as_datetime();
      // The record holds UTC plus an offset, so the local reading is derived first. Date and clock
      // come from the same result because the shift can cross midnight: 23:30 UTC at +01:00 prints
      // as 00:30 on the next day.
      const DayTime local = local_day_time(dt);
      const YearMonthDay date = civil_from_days(local.days);
      out += "DateTimeValue { datetime: ";
      append_debug_date(out, date.year, date.month, date.day);
      out += 'T';
      append_debug_time(out, local.time);
      append_debug_offset(out, dt.offset);
      out += ", timezone_name: ";
      if (dt.timezone_name) {
        out += "Some(";
        append_quoted(out, *dt.timezone_name);
        out += ')';
      } else {
        out += "None";
      }
      out += " }";
      break;
    }
    case Value::Kind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      out += "LocalDateTimeValue { datetime: ";
      append_civil_date(out, dt.date);
      out += 'T';
      append_debug_time(out, dt.time);
      out += " }";
      break;
    }
    case Value::Kind::Duration: {
      const DurationValue& d = v.as_duration();
      out += "DurationValue { months: ";
      append_int(out, d.months);
      out += ", days: ";
      append_int(out, d.days);
      out += ", seconds: ";
      append_int(out, d.seconds);
      out += ", nanos: ";
      append_int(out, d.nanos);
      out += " }";
      break;
    }
    // Year, month and day are written as plain numbers without padding, unlike the ordinary date.
    case Value::Kind::ExtendedDate: append_extended_date(out, v.as_extended_date()); break;
    case Value::Kind::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeValue& e = v.as_extended_local_datetime();
      out += "ExtendedLocalDateTimeValue { date: ";
      append_extended_date(out, e.date);
      out += ", hour: ";
      append_uint(out, e.hour);
      out += ", minute: ";
      append_uint(out, e.minute);
      out += ", second: ";
      append_uint(out, e.second);
      out += ", nanosecond: ";
      append_uint(out, e.nanosecond);
      out += " }";
      break;
    }
  }
}

// Variant names in Value::Kind order.
const char* const kVariantNames[] = {
    "Null", "Boolean", "Integer", "Float", "String", "List", "Map", "Node", "Relationship",
    "Path", "Date", "Time", "LocalTime", "DateTime", "LocalDateTime", "Duration",
    "ExtendedDate", "ExtendedLocalDateTime"};

}  // namespace

std::string format_value_debug(const Value& v) {
  std::string out;
  append_value_debug(out, v);
  return out;
}

void append_value_debug(std::string& out, const Value& v) {
  // The kind indexes the name table, so a new kind needs an entry there at the same position.
  out += kVariantNames[static_cast<size_t>(v.kind())];
  // Null has no payload and is written without parentheses.
  if (v.is_null()) return;
  out += '(';
  append_payload(out, v);
  out += ')';
}

std::string format_float_debug(double d) {
  std::string out;
  append_float_debug(out, d);
  return out;
}

void append_float_debug(std::string& out, double d) {
  // Tested before the sign, so a NaN with its sign bit set still prints as NaN.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  // signbit also catches negative zero, which a comparison with 0 would miss; it prints as -0.0.
  if (std::signbit(d)) out += '-';
  double mag = std::fabs(d);
  if (std::isinf(mag)) {
    out += "inf";
    return;
  }
  if (mag == 0.0) {
    out += "0.0";
    return;
  }
  // The digits stand for d.ddd times ten to the exponent: 12.5 is 125 with exponent 1.
  ShortestDigits s = shortest_digits(mag);
  const char* dig = s.digits;
  size_t n = s.count;
  int e = s.exponent;
  // Magnitudes from 0.0001 up to but not including 1e16 are written out in full; the rest use an
  // exponent.
  if (e >= -4 && e < 16) {
    if (e >= 0) {
      size_t int_digits = static_cast<size_t>(e) + 1;
      // 1500 has digits 15 and exponent 3, so int_digits is 4: two zeros are filled in and the
      // result is 1500.0. The final .0 keeps the number distinct from an integer. With 125 and
      // exponent 1 the other branch splits after two digits, giving 12.5.
      if (n <= int_digits) {
        out.append(dig, n);
        out.append(int_digits - n, '0');
        out += ".0";
      } else {
        out.append(dig, int_digits);
        out += '.';
        out.append(dig + int_digits, n - int_digits);
      }
    } else {
      out += "0.";
      // 0.00125 has digits 125 and exponent -3, so two zeros follow the point.
      out.append(static_cast<size_t>(-e - 1), '0');
      out.append(dig, n);
    }
    return;
  }
  // A single digit gets no point: 1e16, but 1.5e-7.
  out += dig[0];
  if (n > 1) {
    out += '.';
    out.append(dig + 1, n - 1);
  }
  out += 'e';
  append_int(out, e);
}

// Ill-formed bytes pass through unchanged, so the output is valid UTF-8 only if the input is.
void append_quoted(std::string& out, std::string_view text) {
  append_quoted_text(out, text, IllFormed::KeepBytes);
}

void append_quoted_replacing_ill_formed(std::string& out, std::string_view text) {
  append_quoted_text(out, text, IllFormed::Replace);
}

// The date, clock and offset pieces are the strftime-style ones the display texts use;
// only the fraction of a second has a form of its own here.
void append_debug_date(std::string& out, int64_t year, unsigned month, unsigned day) {
  append_strftime_date(out, year, month, day);
}

void append_debug_time(std::string& out, const TimeOfDay& t) {
  append_strftime_clock(out, t);
  // A leap second's fraction is what lies beyond the billion.
  const auto nanos = static_cast<uint32_t>(t.nanos % kNanosPerSecond);
  // A whole second gets no fraction. For a leap second the billion was removed above:
  // 1,500,000,000 nanos leave 500,000,000, printed after second 60 as .500.
  if (nanos == 0) return;
  out += '.';
  // The shortest of 3, 6 or 9 digits that loses nothing is used, and zeros within the group stay:
  // 500,000,000 gives .500, 250,000 gives .000250 and 1,500 gives .000001500.
  if (nanos % 1000000 == 0) {
    append_padded(out, nanos / 1000000, 3);
  } else if (nanos % 1000 == 0) {
    append_padded(out, nanos / 1000, 6);
  } else {
    append_padded(out, nanos, 9);
  }
}

void append_debug_offset(std::string& out, int32_t offset_seconds) { append_offset_text(out, offset_seconds); }

}  // namespace kyv
