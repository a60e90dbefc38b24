/*
 * Writes property values as tagged JSON and reads them back: a value is an object whose single
 * member is named by its tag, as in {"Integer": 5}, while null is written as the bare string
 * "Null". Writing goes from write_property_value to write_content, which comes back to it for list
 * elements and, through write_property_map, for map members. Reading mirrors this with
 * read_property_value and read_content, which hands temporal records to their own helpers. Both
 * directions share kTags, whose order ties a tag to its Kind. Once a read returns false, the
 * failure is in the reader and reading must stop.
 */
#include "kyv/dump/property_json.h"

#include <array>
#include <string>

#include "kyv/dump/record_reading.h"
#include "kyv/dump/temporal_json_text.h"
#include "kyv/value/temporal_parse.h"
#include "kyv/value/temporal_text.h"

namespace kyv::dump {

namespace {

using Kind = PropertyValue::Kind;

// A tag's position is the numeric value of its Kind: writing indexes the table by kind, reading
// casts the index back. A new kind must take the same place in both, or values are written under
// the wrong tag. Null must stay at index 0, which read_property_value tests for.
constexpr std::array<std::string_view, 15> kTags = {
    "Null", "Bool", "Integer", "Float", "String", "List", "Map", "Date", "Time", "LocalTime",
    "DateTime", "LocalDateTime", "Duration", "ExtendedDate", "ExtendedLocalDateTime"};

// Builds the message from kTags, so the list of accepted names follows the table and its order.
std::string unknown_variant(std::string_view tag) {
  std::string out = "unknown variant `";
  out += tag;
  out += "`, expected one of ";
  for (size_t i = 0; i < kTags.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += kTags[i];
    out += '`';
  }
  return out;
}

// The match is exact and case-sensitive: "Integer" gives 2, "integer" gives -1. Callers must turn
// -1 into a failure before the index is cast to a Kind.
int tag_index(std::string_view tag) {
  for (size_t i = 0; i < kTags.size(); ++i)
    if (kTags[i] == tag) return static_cast<int>(i);
  return -1;
}

void write_text_member(JsonWriter& w, std::string_view key, const std::string& text) {
  w.key(key);
  w.string(text);
}

void write_content(JsonWriter& w, const PropertyValue& v) {
  // Shared by the temporal cases; one call runs a single case, so each append starts from an empty
  // string.
  std::string text;
  switch (v.kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.as_bool()); break;
    case Kind::Integer: w.integer(v.as_int()); break;
    case Kind::Float: w.floating(v.as_float()); break;
    case Kind::String: w.string(v.as_string()); break;
    case Kind::List:
      w.begin_array();
      for (const PropertyValue& e : v.as_list()) {
        // element() has to come before each value, since it writes the comma, line feed and
        // indentation that the value itself does not.
        w.element();
        write_property_value(w, e);
      }
      w.end_array();
      break;
    case Kind::Map: write_property_map(w, v.as_map()); break;
    case Kind::Date:
      w.begin_object();
      append_date_text(text, v.as_date().date);
      write_text_member(w, "date", text);
      w.end_object();
      break;
    case Kind::Time:
      w.begin_object();
      append_time_text(text, v.as_time().time);
      write_text_member(w, "time", text);
      w.key("offset");
      w.integer(v.as_time().offset);
      w.end_object();
      break;
    case Kind::LocalTime:
      w.begin_object();
      append_time_text(text, v.as_local_time().time);
      write_text_member(w, "time", text);
      w.end_object();
      break;
    case Kind::DateTime: {
      const DateTimeValue& dt = v.as_datetime();
      w.begin_object();
      append_datetime_text(text, dt);
      write_text_member(w, "datetime", text);
      // A value without a zone name gets no member at all rather than a null; the reader takes an
      // explicit null as well.
      if (dt.timezone_name) {
        w.key("timezone_name");
        w.string(*dt.timezone_name);
      }
      w.end_object();
      break;
    }
    case Kind::LocalDateTime:
      w.begin_object();
      append_local_datetime_text(text, v.as_local_datetime().datetime);
      write_text_member(w, "datetime", text);
      w.end_object();
      break;
    case Kind::Duration: {
      const DurationValue& d = v.as_duration();
      w.begin_object();
      w.key("months");
      w.integer(d.months);
      w.key("days");
      w.integer(d.days);
      w.key("seconds");
      w.integer(d.seconds);
      w.key("nanos");
      w.integer(d.nanos);
      w.end_object();
      break;
    }
    // The two extended kinds are bare strings, not objects with named members, and read_content
    // expects them in that form.
    case Kind::ExtendedDate: w.string(extended_date_to_text(v.as_extended_date())); break;
    case Kind::ExtendedLocalDateTime: w.string(extended_local_datetime_to_text(v.as_extended_local_datetime())); break;
  }
}

// ---------------------------------------------------------------- reading

// A string member parsed by `parse`; a refused text fails after the string.
template <typename T, typename Parse>
bool read_text_member(JsonReader& r, T& out, Parse&& parse) {
  std::string text;
  if (!r.read_string(text)) return false;
  auto parsed = parse(std::string_view(text));
  // The closing quote is already consumed here, so the recorded position is just after the text.
  // The target is assigned only once parsing has succeeded.
  if (!parsed) return r.fail(std::move(parsed.error()));
  out = std::move(*parsed);
  return true;
}

bool read_date_record(JsonReader& r, PropertyValue& out) {
  DateValue v;
  // The callback ignores its index because the record has a single member. As in the other record
  // helpers, the result is set only when the whole record was read.
  bool ok = read_record(r, {"struct DateValue", "struct DateValue with 1 element", {"date"}},
                        [&](size_t) { return read_text_member(r, v.date, parse_date_text); });
  if (ok) out = PropertyValue(v);
  return ok;
}

bool read_time_record(JsonReader& r, PropertyValue& out) {
  TimeValue v;
  bool ok = read_record(r, {"struct TimeValue", "struct TimeValue with 2 elements", {"time", "offset"}},
                        [&](size_t i) {
                          // The index is the member's place in the name list above, so 0 is time
                          // and 1 is offset; reordering the names means reordering these branches.
                          if (i == 0) return read_text_member(r, v.time, parse_time_text);
                          int32_t offset = 0;
                          if (!r.read_i32(offset)) return false;
                          // Being a 32-bit integer is not enough for an offset: read_offset_field
                          // can still refuse it, and the failure is then placed after the number.
                          auto checked = read_offset_field(offset);
                          if (!checked) return r.fail(checked.error());
                          v.offset = *checked;
                          return true;
                        });
  if (ok) out = PropertyValue(v);
  return ok;
}

bool read_local_time_record(JsonReader& r, PropertyValue& out) {
  LocalTimeValue v;
  bool ok = read_record(r, {"struct LocalTimeValue", "struct LocalTimeValue with 1 element", {"time"}},
                        [&](size_t) { return read_text_member(r, v.time, parse_time_text); });
  if (ok) out = PropertyValue(v);
  return ok;
}

bool read_datetime_record(JsonReader& r, PropertyValue& out) {
  DateTimeValue v;
  // Kept apart from the value because parsing the datetime text assigns the whole DateTimeValue.
  // In an object the zone may come first, and a name stored directly in the value would then be
  // overwritten.
  std::shared_ptr<const std::string> zone;
  bool ok = read_record(r,
                        {"struct DateTimeValue", "struct DateTimeValue with 2 elements",
                         {"datetime", "timezone_name"}, 0b10},
                        [&](size_t i) {
                          if (i == 0) return read_text_member(r, v, parse_datetime_text);
                          // A null and a missing member both leave the zone empty. Looking at the
                          // byte does not eat it, so read_null still sees the whole word; its
                          // argument makes a mismatch name a string as the expected kind.
                          if (r.peek_token() == 'n') {
                            zone = nullptr;
                            return r.read_null("a string");
                          }
                          std::string name;
                          if (!r.read_string(name)) return false;
                          zone = DateTimeValue::zone(std::move(name));
                          return true;
                        });
  if (!ok) return false;
  // Safe to join only now, when no later member can replace the value.
  v.timezone_name = std::move(zone);
  out = PropertyValue(std::move(v));
  return true;
}

bool read_local_datetime_record(JsonReader& r, PropertyValue& out) {
  LocalDateTimeValue v;
  bool ok = read_record(r, {"struct LocalDateTimeValue", "struct LocalDateTimeValue with 1 element", {"datetime"}},
                        [&](size_t) { return read_text_member(r, v.datetime, parse_local_datetime_text); });
  if (ok) out = PropertyValue(v);
  return ok;
}

bool read_duration_record(JsonReader& r, PropertyValue& out) {
  DurationValue v;
  bool ok = read_record(r,
                        {"struct DurationValue", "struct DurationValue with 4 elements",
                         {"months", "days", "seconds", "nanos"}},
                        [&](size_t i) {
                          // The first three members are 64-bit, while nanos, the last index, is
                          // read as 32-bit. The four numbers are read independently; nothing here
                          // relates their signs or carries nanos into seconds.
                          switch (i) {
                            case 0: return r.read_i64(v.months);
                            case 1: return r.read_i64(v.days);
                            case 2: return r.read_i64(v.seconds);
                            default: return r.read_i32(v.nanos);
                          }
                        });
  if (ok) out = PropertyValue(v);
  return ok;
}

bool read_list(JsonReader& r, PropertyValue& out) {
  PropertyList list;
  const bool ok = read_elements(r, [&] {
    // The element is read in place. Nested lists fill their own local list, so this one does not
    // grow during the call and the reference to its last element stays good. If an element fails,
    // the partial list is dropped and the result is left alone.
    list.emplace_back();
    return read_property_value(r, list.back());
  });
  if (ok) out = PropertyValue::list(std::move(list));
  return ok;
}

bool read_content(JsonReader& r, int tag, PropertyValue& out) {
  // The tag must come from tag_index and be non-negative, so that the cast gives a real Kind.
  switch (static_cast<Kind>(tag)) {
    // This serves the long form {"Null": null}, which is accepted beside the bare string "Null".
    case Kind::Null: out = PropertyValue::null(); return r.read_null();
    case Kind::Bool: {
      bool b = false;
      if (!r.read_bool(b)) return false;
      out = PropertyValue::boolean(b);
      return true;
    }
    case Kind::Integer: {
      int64_t i = 0;
      if (!r.read_i64(i)) return false;
      out = PropertyValue::integer(i);
      return true;
    }
    case Kind::Float: {
      double d = 0;
      if (!r.read_f64(d)) return false;
      out = PropertyValue::floating(d);
      return true;
    }
    case Kind::String: {
      std::string s;
      if (!r.read_string(s)) return false;
      out = PropertyValue::string(std::move(s));
      return true;
    }
    case Kind::List: return read_list(r, out);
    case Kind::Map: {
      PropertyMap m;
      if (!read_property_map(r, m)) return false;
      out = PropertyValue::map(std::move(m));
      return true;
    }
    case Kind::Date: return read_date_record(r, out);
    case Kind::Time: return read_time_record(r, out);
    case Kind::LocalTime: return read_local_time_record(r, out);
    case Kind::DateTime: return read_datetime_record(r, out);
    case Kind::LocalDateTime: return read_local_datetime_record(r, out);
    case Kind::Duration: return read_duration_record(r, out);
    case Kind::ExtendedDate: {
      ExtendedDateForm f;
      if (!read_text_member(r, f, parse_extended_date)) return false;
      out = PropertyValue(f);
      return true;
    }
    case Kind::ExtendedLocalDateTime: {
      ExtendedLocalDateTimeForm f;
      if (!read_text_member(r, f, parse_extended_local_datetime)) return false;
      out = PropertyValue(f);
      return true;
    }
  }
  return false;
}

}  // namespace

void write_property_value(JsonWriter& w, const PropertyValue& v) {
  // Null has no content to wrap, so it skips the object form; read_property_value takes this
  // string back.
  if (v.is_null()) {
    w.string("Null");
    return;
  }
  w.begin_object();
  w.key(kTags[static_cast<size_t>(v.kind())]);
  write_content(w, v);
  w.end_object();
}

// Members come out in the map's own iteration order; nothing is sorted here.
void write_property_map(JsonWriter& w, PropertiesRef map) {
  w.begin_object();
  for (const auto& [name, value] : map) {
    w.key(name);
    write_property_value(w, value);
  }
  w.end_object();
}

// Accepts the bare tag and the one-member object. When it returns false, the result may already
// have been changed, for instance if the content was read but the closing brace is missing, so
// callers must not use it.
bool read_property_value(JsonReader& r, PropertyValue& out) {
  const int c = r.peek_token();
  if (c < 0) return r.fail_eof_value();
  std::string tag;
  if (c == '"') {
    // A tag without content: only Null has none.
    r.eat();
    if (!r.read_string_body(tag)) return false;
    const int index = tag_index(tag);
    if (index < 0) return r.fail(unknown_variant(tag));
    // A wrongly typed scalar: at the string's last byte.
    if (index != 0) return r.fail("invalid type: unit variant, expected newtype variant");
    out = PropertyValue::null();
    return true;
  }
  if (c != '{') return r.fail("expected value");
  // The wrapper takes a level of depth, which bounds the recursion. A nested map costs two levels,
  // one here and one for its own braces: 63 nested maps use 126, a tagged scalar inside them takes
  // the 127th, and one more opening fails.
  if (!r.enter()) return false;
  if (!r.read_string(tag, "variant identifier")) return false;
  const int index = tag_index(tag);
  // The tag is checked before its content is touched, since the tag alone decides how the content
  // is read.
  if (index < 0) return r.fail(unknown_variant(tag));
  if (!r.expect_colon() || !read_content(r, index, out)) return false;
  // Exactly one member is allowed, so after {"Integer": 1 a comma is refused just like any other
  // byte that is not the closing brace.
  const int end = r.peek_token();
  if (end == '}') {
    r.eat();
    // Gives back the level taken by enter(). The failing paths skip this, as a failed reader is
    // not used again.
    r.leave();
    return true;
  }
  if (end < 0) return r.fail("EOF while parsing an object");
  return r.fail("expected value");
}

bool read_property_map(JsonReader& r, PropertyMap& out) {
  if (!r.open_object("a map")) return false;
  bool first = true;
  bool ok = true;
  std::string key;
  for (;;) {
    bool done = false;
    if (!r.next_key(first, done, key)) {
      ok = false;
      break;
    }
    if (done) break;
    // A fresh value for each member, so nothing is carried over from the one before.
    PropertyValue v;
    if (!r.expect_colon() || !read_property_value(r, v)) {
      ok = false;
      break;
    }
    // Members go in as they are read, so after a failure the map holds those that came before it.
    out.insert(std::move(key), std::move(v));
  }
  // Runs for a failed body too: the closing check is what gives a failure without a position its
  // place. The result is still false then.
  return r.close_object(ok);
}

}  // namespace kyv::dump
