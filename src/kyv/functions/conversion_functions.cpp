/*
 * Converts a single value to an integer, float, boolean or string. Each function insists on one
 * argument, passes null through, and then chooses by the value's kind. For the first three
 * targets, text that cannot be read gives null, while a kind without a conversion is a type error.
 */
#include "kyv/functions/conversion_functions.h"

#include "kyv/functions/builtin_support.h"
#include "kyv/functions/number_text.h"
#include "kyv/functions/temporal_display.h"
#include "kyv/functions/unicode_text.h"

namespace kyv {

namespace {

using builtin::invalid_argument;
using builtin::type_error;
using K = Value::Kind;

std::string cannot_convert(const Value& v, const char* target) {
  return std::string("Cannot convert ") + type_name(v) + " to " + target;
}

}  // namespace

ExecResult<Value> fn_to_integer(ValueList args) {
  if (args.size() != 1) return invalid_argument("toInteger() requires exactly 1 argument");
  const Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::Boolean: return Value::integer(v.as_bool() ? 1 : 0);
    case K::Integer: return v;
    case K::Float: return Value::integer(saturating_float_to_integer(v.as_float()));
    case K::String: {
      // The integer reading goes first because a double cannot hold every 64-bit integer:
      // 9007199254740993 read as a double would become 9007199254740992. Text that only reads as a
      // float takes the second route.
      if (auto i = parse_decimal_integer_text(v.as_string())) return Value::integer(*i);
      if (auto d = parse_float_text(v.as_string())) return Value::integer(saturating_float_to_integer(*d));
      return Value::null();
    }
    default: return type_error(cannot_convert(v, "integer"));
  }
}

ExecResult<Value> fn_to_float(ValueList args) {
  if (args.size() != 1) return invalid_argument("toFloat() requires exactly 1 argument");
  const Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::Float: return v;
    case K::Integer: return Value::floating(static_cast<double>(v.as_int()));
    case K::String: {
      if (auto d = parse_float_text(v.as_string())) return Value::floating(*d);
      return Value::null();
    }
    // Booleans end here, so toFloat(true) is a type error although toInteger(true) gives 1.
    default: return type_error(cannot_convert(v, "float"));
  }
}

ExecResult<Value> fn_to_boolean(ValueList args) {
  if (args.size() != 1) return invalid_argument("toBoolean() requires exactly 1 argument");
  const Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::Boolean: return v;
    case K::Integer: return Value::boolean(v.as_int() != 0);
    case K::String: {
      // The whole text must match after lower-casing: "TRUE" gives true, but "1" gives null even
      // though the integer 1 gives true.
      std::string lower = unicode_to_lower(v.as_string());
      if (lower == "true") return Value::boolean(true);
      if (lower == "false") return Value::boolean(false);
      return Value::null();
    }
    // Floats end here: toBoolean(1.0) is a type error.
    default: return type_error(cannot_convert(v, "boolean"));
  }
}

ExecResult<Value> fn_to_string(ValueList args) {
  if (args.size() != 1) return invalid_argument("toString() requires exactly 1 argument");
  Value& v = args[0];
  switch (v.kind()) {
    case K::Null: return Value::null();
    case K::Boolean: return Value::string(v.as_bool() ? "true" : "false");
    case K::Integer: return Value::string(std::to_string(v.as_int()));
    case K::Float: return Value::string(format_float_plain(v.as_float()));
    case K::String: return std::move(v);
    case K::List: case K::Map: case K::Node: case K::Relationship: case K::Path:
      return type_error(std::string("toString() cannot convert ") + type_name(v) + " to string");
    // Every kind not named above arrives here, so a non-temporal kind added to Value needs its own
    // case before this one.
    default: return Value::string(temporal_display_text(v));
  }
}

}  // namespace kyv
