#include "kyv/exec/vector/expression/typed_builtins.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "kyv/functions/number_text.h"
#include "kyv/functions/unicode_text.h"

namespace kyv::vec {

namespace {

bool is_ascii_text(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The one-argument number functions: null gives null, anything but a number is
// the function's error.
bool number_function(TypedBuiltin f, const Scalar& x, Scalar& out) {
  if (x.tag == Tag::Null) {
    set_null(out);
    return true;
  }
  if (x.tag == Tag::Int) {
    const int64_t i = x.i;
    switch (f) {
      case TypedBuiltin::Abs:
        if (i == std::numeric_limits<int64_t>::min()) return false;  // overflows: the function's error
        set_int(out, i < 0 ? -i : i);
        return true;
      case TypedBuiltin::Sign: set_int(out, i < 0 ? -1 : (i > 0 ? 1 : 0)); return true;
      // ceil, floor and round keep an integer as it is.
      case TypedBuiltin::Ceil:
      case TypedBuiltin::Floor:
      case TypedBuiltin::Round: set_int(out, i); return true;
      case TypedBuiltin::Sqrt: set_float(out, std::sqrt(static_cast<double>(i))); return true;
      default: return false;
    }
  }
  if (x.tag != Tag::Float) return false;
  const double d = x.d;
  switch (f) {
    case TypedBuiltin::Abs: set_float(out, std::fabs(d)); return true;
    case TypedBuiltin::Sign: set_float(out, d < 0 ? -1.0 : (d > 0 ? 1.0 : 0.0)); return true;
    case TypedBuiltin::Ceil: set_float(out, std::ceil(d)); return true;
    case TypedBuiltin::Floor: set_float(out, std::floor(d)); return true;
    case TypedBuiltin::Round:
      // Halves away from zero, -0.4 keeping its sign, as the function rounds.
      set_float(out, std::trunc(d + std::copysign(0.49999999999999994, d)));
      return true;
    case TypedBuiltin::Sqrt: set_float(out, std::sqrt(d)); return true;
    default: return false;
  }
}

// The one-argument text functions: null gives null, anything else but a text
// is the function's error (size takes lists too: those go to the function).
bool text_function(TypedBuiltin f, const Scalar& x, std::string& text, Scalar& out) {
  if (x.tag == Tag::Null) {
    set_null(out);
    return true;
  }
  if (x.tag != Tag::String) return false;
  switch (f) {
    case TypedBuiltin::Size: set_int(out, static_cast<int64_t>(count_chars(x.s))); return true;
    case TypedBuiltin::Trim: set_text(out, trim_white_space(x.s, true, true)); return true;
    case TypedBuiltin::LTrim: set_text(out, trim_white_space(x.s, true, false)); return true;
    case TypedBuiltin::RTrim: set_text(out, trim_white_space(x.s, false, true)); return true;
    case TypedBuiltin::ToUpper:
    case TypedBuiltin::ToLower: {
      const bool upper = f == TypedBuiltin::ToUpper;
      // ASCII letters map to ASCII letters, and nothing else changes: the same
      // text the full mappings give. The bytes are mapped as they are checked.
      const size_t n = x.s.size();
      if (text.capacity() < n) text.reserve(n);
      text.resize(n);
      char* to = text.data();
      const char from = upper ? 'a' : 'A';
      const int shift = upper ? 'A' - 'a' : 'a' - 'A';
      unsigned char high = 0;
      for (size_t i = 0; i < n; ++i) {
        const char c = x.s[i];
        high |= static_cast<unsigned char>(c);
        to[i] = c >= from && c <= from + 25 ? static_cast<char>(c + shift) : c;
      }
      if (high >= 0x80) text = upper ? unicode_to_upper(x.s) : unicode_to_lower(x.s);
      set_text(out, text);
      return true;
    }
    default: return false;
  }
}

// The byte offset of character `n` of `text` (its end when it has fewer), and
// its number of characters, cheap for ASCII text where characters are bytes.
struct Characters {
  std::string_view text;
  bool ascii;
  explicit Characters(std::string_view t) : text(t), ascii(is_ascii_text(t)) {}
  uint64_t count() const { return ascii ? text.size() : count_chars(text); }
  size_t offset(uint64_t n) const {
    return ascii ? static_cast<size_t>(std::min<uint64_t>(n, text.size())) : byte_length_of_chars(text, n);
  }
};

// substring(text, start[, length]), in the function's order of checks.
bool substring_of(const Scalar* arguments, bool with_length, Scalar& out) {
  const Scalar& text = arguments[0];
  if (text.tag == Tag::Null) {
    set_null(out);
    return true;
  }
  const Scalar& start_arg = arguments[1];
  if (text.tag != Tag::String || start_arg.tag != Tag::Int) return false;
  if (with_length && arguments[2].tag == Tag::Int) {
    // The characters asked for end before the text's last byte, and every byte
    // up to their end is ASCII: those bytes are the characters, and the text
    // holds more of them than the start.
    const uint64_t start = start_arg.i < 0 ? 0 : static_cast<uint64_t>(start_arg.i);
    const uint64_t len = arguments[2].i < 0 ? 0 : static_cast<uint64_t>(arguments[2].i);
    const uint64_t end = start + len;  // no overflow: both are below 2^63
    if (end < text.s.size() && is_ascii_text(text.s.substr(0, end))) {
      set_text(out, text.s.substr(start, len));
      return true;
    }
  }
  const Characters chars(text.s);
  const uint64_t count = chars.count();
  const uint64_t start = start_arg.i < 0 ? 0 : static_cast<uint64_t>(start_arg.i);
  if (start >= count) {
    set_text(out, {});
    return true;
  }
  uint64_t end = count;
  if (with_length) {
    const Scalar& length = arguments[2];
    if (length.tag == Tag::Null) {
      set_null(out);
      return true;
    }
    if (length.tag != Tag::Int) return false;
    const uint64_t len = length.i < 0 ? 0 : static_cast<uint64_t>(length.i);
    end = std::min(count, start + std::min(len, count));
  }
  const size_t from = chars.offset(start);
  set_text(out, text.s.substr(from, chars.offset(end) - from));
  return true;
}

// left(text, n) and right(text, n).
bool end_of(const Scalar* arguments, bool left, Scalar& out) {
  const Scalar& text = arguments[0];
  if (text.tag == Tag::Null) {
    set_null(out);
    return true;
  }
  const Scalar& length = arguments[1];
  if (text.tag != Tag::String || length.tag != Tag::Int) return false;
  if (length.i <= 0) {
    set_text(out, {});
    return true;
  }
  const uint64_t n = static_cast<uint64_t>(length.i);
  const Characters chars(text.s);
  if (left) {
    set_text(out, text.s.substr(0, chars.offset(n)));
    return true;
  }
  const uint64_t count = chars.count();
  set_text(out, text.s.substr(n >= count ? 0 : chars.offset(count - n)));
  return true;
}

// toString of a null, boolean, integer, float or text, as the function writes
// them; false for the other kinds (the function's text or error).
bool text_of(const Scalar& x, std::string& text, Scalar& out) {
  switch (x.tag) {
    case Tag::Null: set_null(out); return true;
    case Tag::Bool: set_text(out, x.b ? std::string_view("true") : std::string_view("false")); return true;
    case Tag::Int: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, x.i).ptr;
      text.assign(digits, end);
      set_text(out, text);
      return true;
    }
    case Tag::Float: text = format_float_plain(x.d), set_text(out, text); return true;
    case Tag::String: set_text(out, x.s); return true;
    case Tag::Other: break;
  }
  return false;
}

// toInteger and toFloat of a null, number or text (and toInteger of a
// boolean), as the functions convert them; false for the other kinds (their
// type errors).
bool integer_of(const Scalar& x, Scalar& out) {
  switch (x.tag) {
    case Tag::Null: set_null(out); return true;
    case Tag::Bool: set_int(out, x.b ? 1 : 0); return true;
    case Tag::Int: set_int(out, x.i); return true;
    case Tag::Float: set_int(out, saturating_float_to_integer(x.d)); return true;
    case Tag::String:
      if (auto i = parse_decimal_integer_text(x.s)) {
        set_int(out, *i);
      } else if (auto d = parse_float_text(x.s)) {
        set_int(out, saturating_float_to_integer(*d));
      } else {
        set_null(out);
      }
      return true;
    case Tag::Other: break;
  }
  return false;
}

bool float_of(const Scalar& x, Scalar& out) {
  switch (x.tag) {
    case Tag::Null: set_null(out); return true;
    case Tag::Int: set_float(out, static_cast<double>(x.i)); return true;
    case Tag::Float: set_float(out, x.d); return true;
    case Tag::String:
      if (auto d = parse_float_text(x.s)) {
        set_float(out, *d);
      } else {
        set_null(out);
      }
      return true;
    case Tag::Bool:
    case Tag::Other: break;
  }
  return false;
}

}  // namespace

TypedBuiltin typed_builtin(std::string_view lowered_name, size_t arity) {
  using T = TypedBuiltin;
  if (arity == 1) {
    static constexpr std::pair<std::string_view, T> kOne[] = {
        {"abs", T::Abs},         {"sign", T::Sign},       {"ceil", T::Ceil},   {"floor", T::Floor},
        {"round", T::Round},     {"sqrt", T::Sqrt},       {"size", T::Size},   {"toupper", T::ToUpper},
        {"tolower", T::ToLower}, {"trim", T::Trim},       {"ltrim", T::LTrim}, {"rtrim", T::RTrim},
        {"tostring", T::ToString}, {"tointeger", T::ToInteger}, {"tofloat", T::ToFloat}};
    for (const auto& [name, f] : kOne)
      if (lowered_name == name) return f;
    return T::None;
  }
  if (lowered_name == "substring" && arity == 2) return T::Substring;
  if (lowered_name == "substring" && arity == 3) return T::SubstringOfLength;
  if (lowered_name == "left" && arity == 2) return T::Left;
  if (lowered_name == "right" && arity == 2) return T::Right;
  return T::None;
}

bool call_typed(TypedBuiltin function, const Scalar* arguments, std::string& text, Scalar& out) {
  using T = TypedBuiltin;
  switch (function) {
    case T::None: return false;
    case T::Abs:
    case T::Sign:
    case T::Ceil:
    case T::Floor:
    case T::Round:
    case T::Sqrt: return number_function(function, arguments[0], out);
    case T::Size:
    case T::ToUpper:
    case T::ToLower:
    case T::Trim:
    case T::LTrim:
    case T::RTrim: return text_function(function, arguments[0], text, out);
    case T::Substring: return substring_of(arguments, false, out);
    case T::SubstringOfLength: return substring_of(arguments, true, out);
    case T::Left: return end_of(arguments, true, out);
    case T::Right: return end_of(arguments, false, out);
    case T::ToString: return text_of(arguments[0], text, out);
    case T::ToInteger: return integer_of(arguments[0], out);
    case T::ToFloat: return float_of(arguments[0], out);
  }
  return false;
}

bool call_typed(TypedBuiltin function, const OperandValue* arguments, size_t arity, std::string& text, Value& out) {
  constexpr size_t kMost = 3;
  if (arity > kMost) return false;
  std::array<Scalar, kMost> scalars{};
  for (size_t i = 0; i < arity; ++i) set_scalar(arguments[i], scalars[i]);
  // A text result is written into the string of `out` when no other value
  // shares it (a value read row after row keeps one buffer). Every argument
  // lies elsewhere, so a view into one stays valid while it is written.
  Scalar result;
  if (!call_typed(function, scalars.data(), text, result)) return false;
  switch (result.tag) {
    case Tag::Null: out = Value::null(); return true;
    case Tag::Bool: out = Value::boolean(result.b); return true;
    case Tag::Int: out = Value::integer(result.i); return true;
    case Tag::Float: out = Value::floating(result.d); return true;
    case Tag::String:
      if (!out.is(Value::Kind::String) || out.shared_string().use_count() != 1) out = Value::string(std::string());
      out.string_mut().assign(result.s.data(), result.s.size());
      return true;
    case Tag::Other: break;
  }
  return false;
}

}  // namespace kyv::vec
