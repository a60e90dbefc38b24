#include "kyv/exec/vector/expression/typed_builtins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kyv/functions/unicode_text.h"

namespace kyv::vec {

namespace {

bool is_ascii_text(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The string of `out` to write a text result into: its own when it holds a
// string no other value shares (a value read row after row keeps one buffer),
// a new one otherwise.
std::string& text_of(Value& out) {
  if (!out.is(Value::Kind::String) || out.shared_string().use_count() != 1) out = Value::string(std::string());
  return out.string_mut();
}

void set_text(Value& out, std::string_view text) { text_of(out).assign(text.data(), text.size()); }

bool abs_of(const Scalar& x, Value& out) {
  switch (x.tag) {
    case Tag::Null: out = Value::null(); return true;
    case Tag::Float: out = Value::floating(std::fabs(x.d)); return true;
    case Tag::Int:
      if (x.i == std::numeric_limits<int64_t>::min()) return false;  // overflows: the function's error
      out = Value::integer(x.i < 0 ? -x.i : x.i);
      return true;
    default: return false;
  }
}

bool case_of(const Scalar& x, bool upper, Value& out) {
  if (x.tag == Tag::Null) {
    out = Value::null();
    return true;
  }
  if (x.tag != Tag::String) return false;
  if (!is_ascii_text(x.s)) {
    out = Value::string(upper ? unicode_to_upper(x.s) : unicode_to_lower(x.s));
    return true;
  }
  // ASCII letters map to ASCII letters, and nothing else changes: the same text
  // the full mappings give.
  std::string& text = text_of(out);
  text.assign(x.s.data(), x.s.size());
  const char from = upper ? 'a' : 'A';
  const int shift = upper ? 'A' - 'a' : 'a' - 'A';
  for (char& c : text)
    if (c >= from && c <= from + 25) c = static_cast<char>(c + shift);
  return true;
}

// substring(text, start[, length]) of an ASCII text, where characters are bytes.
bool substring_of(const OperandValue* arguments, bool with_length, Value& out) {
  const Scalar text = scalar_of(arguments[0]);
  if (text.tag == Tag::Null) {
    out = Value::null();
    return true;
  }
  const Scalar start_arg = scalar_of(arguments[1]);
  if (text.tag != Tag::String || start_arg.tag != Tag::Int || !is_ascii_text(text.s)) return false;
  const uint64_t count = text.s.size();
  const uint64_t start = start_arg.i < 0 ? 0 : static_cast<uint64_t>(start_arg.i);
  if (start >= count) {
    set_text(out, {});
    return true;
  }
  uint64_t end = count;
  if (with_length) {
    const Scalar length = scalar_of(arguments[2]);
    if (length.tag != Tag::Int) return false;
    const uint64_t len = length.i < 0 ? 0 : static_cast<uint64_t>(length.i);
    end = std::min(count, start + std::min(len, count));
  }
  set_text(out, text.s.substr(start, end - start));
  return true;
}

bool left_of(const OperandValue* arguments, Value& out) {
  const Scalar text = scalar_of(arguments[0]);
  if (text.tag == Tag::Null) {
    out = Value::null();
    return true;
  }
  const Scalar length = scalar_of(arguments[1]);
  if (text.tag != Tag::String || length.tag != Tag::Int) return false;
  if (length.i <= 0) {
    set_text(out, {});
    return true;
  }
  set_text(out, text.s.substr(0, byte_length_of_chars(text.s, static_cast<uint64_t>(length.i))));
  return true;
}

}  // namespace

TypedBuiltin typed_builtin(std::string_view lowered_name, size_t arity) {
  if (arity == 1) {
    if (lowered_name == "abs") return TypedBuiltin::Abs;
    if (lowered_name == "toupper") return TypedBuiltin::ToUpper;
    if (lowered_name == "tolower") return TypedBuiltin::ToLower;
  }
  if (lowered_name == "substring" && arity == 2) return TypedBuiltin::Substring;
  if (lowered_name == "substring" && arity == 3) return TypedBuiltin::SubstringOfLength;
  if (lowered_name == "left" && arity == 2) return TypedBuiltin::Left;
  return TypedBuiltin::None;
}

bool call_typed(TypedBuiltin function, const OperandValue* arguments, Value& out) {
  switch (function) {
    case TypedBuiltin::None: return false;
    case TypedBuiltin::Abs: return abs_of(scalar_of(arguments[0]), out);
    case TypedBuiltin::ToUpper: return case_of(scalar_of(arguments[0]), true, out);
    case TypedBuiltin::ToLower: return case_of(scalar_of(arguments[0]), false, out);
    case TypedBuiltin::Substring: return substring_of(arguments, false, out);
    case TypedBuiltin::SubstringOfLength: return substring_of(arguments, true, out);
    case TypedBuiltin::Left: return left_of(arguments, out);
  }
  return false;
}

}  // namespace kyv::vec
