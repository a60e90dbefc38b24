// toString, toUpper, toLower, trim, ltrim, rtrim, replace, substring, left, right,
// split, startsWith, endsWith, contains and reverse. Positions and lengths count
// characters; searches match exact character sequences.
#include <algorithm>

#include "kyv/functions/builtin_support.h"
#include "kyv/functions/conversion_functions.h"
#include "kyv/functions/function_registry.h"
#include "kyv/functions/list_functions.h"
#include "kyv/functions/unicode_text.h"

namespace kyv {

namespace {

using builtin::invalid_argument;
using builtin::type_error;
using builtin::type_error_got;
using K = Value::Kind;

// startsWith, endsWith, contains.
enum class Predicate { StartsWith, EndsWith, Contains };

// Null text wins over a wrong second argument, and a Null second argument wins over wrong text:
// (null, 5) and (5, null) both give Null, while (5, 'a') is a type error.
ExecResult<Value> string_predicate(ValueList& args, const char* name, Predicate p) {
  std::string fn(name);
  if (args.size() != 2) return invalid_argument(fn + "() requires exactly 2 arguments");
  const Value& text = args[0];
  const Value& other = args[1];
  if (text.is_null()) return Value::null();
  if (text.is(K::String) && other.is(K::String)) {
    std::string_view t = text.as_string(), o = other.as_string();
    switch (p) {
      // An empty second string makes all three predicates true.
      case Predicate::StartsWith: return Value::boolean(t.starts_with(o));
      case Predicate::EndsWith: return Value::boolean(t.ends_with(o));
      case Predicate::Contains: return Value::boolean(t.find(o) != std::string_view::npos);
    }
  }
  if (other.is_null()) return Value::null();
  return type_error(fn + "() requires string arguments");
}

ExecResult<Value> fn_starts_with(ValueList args) { return string_predicate(args, "startsWith", Predicate::StartsWith); }
ExecResult<Value> fn_ends_with(ValueList args) { return string_predicate(args, "endsWith", Predicate::EndsWith); }
ExecResult<Value> fn_contains(ValueList args) { return string_predicate(args, "contains", Predicate::Contains); }

// Pieces between adjacent delimiters are kept, so splitting 'a,,b' at ',' gives ['a', '', 'b'].
ExecResult<Value> fn_split(ValueList args) {
  if (args.size() != 2) return invalid_argument("split() requires exactly 2 arguments");
  const Value& text = args[0];
  const Value& delim = args[1];
  if (text.is_null()) return Value::null();
  if (!text.is(K::String) || !delim.is(K::String)) {
    // A Null delimiter gives Null even when the text is not a string.
    if (delim.is_null()) return Value::null();
    return type_error("split() requires string arguments");
  }
  std::string_view t = text.as_string(), d = delim.as_string();
  ValueList pieces;
  if (d.empty()) {
    // Matches at every character boundary, the start and the end included.
    std::vector<size_t> b = char_boundaries(t);
    // char_boundaries() gives byte offsets with the end included, one more than there are
    // characters. With an empty piece at each side that makes b.size() + 1 pieces: 'ab' gives ['',
    // 'a', 'b', ''].
    pieces.reserve(b.size() + 1);
    pieces.push_back(Value::string(std::string()));
    for (size_t i = 0; i + 1 < b.size(); ++i) pieces.push_back(Value::string(std::string(t.substr(b[i], b[i + 1] - b[i]))));
    pieces.push_back(Value::string(std::string()));
    return Value::list(std::move(pieces));
  }
  size_t start = 0;
  // Each search resumes behind the previous match, so matches never overlap. An empty delimiter
  // must have been dealt with above: it would be found at `start` again and again without moving
  // on.
  for (size_t hit; (hit = t.find(d, start)) != std::string_view::npos; start = hit + d.size())
    pieces.push_back(Value::string(std::string(t.substr(start, hit - start))));
  // The rest is added even when empty, so the result has at least one piece: '' split at ',' gives
  // [''], and 'a,' gives ['a', ''].
  pieces.push_back(Value::string(std::string(t.substr(start))));
  return Value::list(std::move(pieces));
}

// The two directions share their checks, then part: left cuts at a byte length computed from the
// front, while right needs all the boundaries to count back from the end.
ExecResult<Value> left_or_right(ValueList& args, bool left) {
  const char* name = left ? "left" : "right";
  if (args.size() != 2) return invalid_argument(std::string(name) + "() requires exactly 2 arguments");
  const Value& text = args[0];
  const Value& length = args[1];
  if (text.is_null()) return Value::null();
  if (!text.is(K::String) || !length.is(K::Integer)) {
    if (length.is_null()) return Value::null();
    return type_error(std::string(name) + "() requires a string and an integer");
  }
  int64_t n = length.as_int();
  // Besides giving the empty string for zero and below, this makes the casts of n to unsigned
  // further down keep its value.
  if (n <= 0) return Value::string(std::string());
  std::string_view t = text.as_string();
  if (left) return Value::string(std::string(t.substr(0, byte_length_of_chars(t, static_cast<uint64_t>(n)))));
  std::vector<size_t> b = char_boundaries(t);
  // Relies on at least one boundary even for an empty text; with none the subtraction would wrap.
  size_t count = b.size() - 1;
  // right('hello', 3) has count 5 and so starts at character 2, giving 'llo'. Comparing first
  // keeps the unsigned subtraction from wrapping when n exceeds the count.
  size_t from = static_cast<uint64_t>(n) >= count ? 0 : count - static_cast<uint64_t>(n);
  return Value::string(std::string(t.substr(b[from])));
}

ExecResult<Value> fn_left(ValueList args) { return left_or_right(args, true); }
ExecResult<Value> fn_right(ValueList args) { return left_or_right(args, false); }

// Positions start at 0 and count characters; without a length the result runs to the end of the
// text.
ExecResult<Value> fn_substring(ValueList args) {
  if (args.size() != 2 && args.size() != 3) return invalid_argument("substring() requires 2 or 3 arguments");
  const Value& text = args[0];
  const Value& start_arg = args[1];
  if (text.is_null()) return Value::null();
  if (!text.is(K::String) || !start_arg.is(K::Integer)) {
    if (start_arg.is_null()) return Value::null();
    return type_error("substring() requires (string, integer, integer?)");
  }
  std::string_view t = text.as_string();
  std::vector<size_t> b = char_boundaries(t);
  uint64_t count = b.size() - 1;
  // A negative start moves to 0 and leaves the length as it is: ('hello', -2, 3) gives 'hel'.
  uint64_t start = start_arg.as_int() < 0 ? 0 : static_cast<uint64_t>(start_arg.as_int());
  // A start at or past the end returns here, before the length argument is looked at.
  if (start >= count) return Value::string(std::string());
  uint64_t end = count;
  if (args.size() == 3) {
    const Value& length = args[2];
    if (length.is_null()) return Value::null();
    if (!length.is(K::Integer)) return type_error("substring() length must be an integer");
    uint64_t len = length.as_int() < 0 ? 0 : static_cast<uint64_t>(length.as_int());
    // Capping len at count before the addition keeps a huge length from overflowing. ('hello', 1,
    // 3) gives end = min(5, 1 + 3) = 4, hence 'ell'.
    end = std::min(count, start + std::min(len, count));
  }
  // start and end are character indexes, which b turns into byte offsets; end is at most count,
  // the index of the last boundary.
  return Value::string(std::string(t.substr(b[start], b[end] - b[start])));
}

// The flags choose which ends trim_white_space() works on; `name` is only for the messages.
ExecResult<Value> trim_family(ValueList& args, const char* name, bool start, bool end) {
  std::string fn(name);
  if (args.size() != 1) return invalid_argument(fn + "() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  if (!v.is(K::String)) return type_error_got(fn + "() requires a string, got ", v);
  return Value::string(std::string(trim_white_space(v.as_string(), start, end)));
}

ExecResult<Value> fn_trim(ValueList args) { return trim_family(args, "trim", true, true); }
ExecResult<Value> fn_ltrim(ValueList args) { return trim_family(args, "ltrim", true, false); }
ExecResult<Value> fn_rtrim(ValueList args) { return trim_family(args, "rtrim", false, true); }

ExecResult<Value> fn_replace(ValueList args) {
  if (args.size() != 3) return invalid_argument("replace() requires exactly 3 arguments");
  // All arguments are tested for Null before any is tested for its kind, so (1, null, 'x') gives
  // Null rather than a type error.
  for (const Value& a : args)
    if (a.is_null()) return Value::null();
  for (const Value& a : args)
    if (!a.is(K::String)) return type_error("replace() requires string arguments");
  std::string_view t = args[0].as_string(), search = args[1].as_string(), with = args[2].as_string();
  std::string out;
  if (search.empty()) {
    std::vector<size_t> b = char_boundaries(t);
    // `with` goes in once per boundary, so this is the exact final size. Replacing '' by '-' in
    // 'ab' gives '-a-b-'.
    out.reserve(t.size() + with.size() * b.size());
    for (size_t i = 0; i + 1 < b.size(); ++i) {
      out += with;
      out += t.substr(b[i], b[i + 1] - b[i]);
    }
    out += with;
    return Value::string(std::move(out));
  }
  size_t start = 0;
  // Searches the original text and never the output, so inserted text is not replaced again: 'aaa'
  // with 'aa' replaced by 'a' gives 'aa'.
  for (size_t hit; (hit = t.find(search, start)) != std::string_view::npos; start = hit + search.size()) {
    out += t.substr(start, hit - start);
    out += with;
  }
  // Adds what follows the last match, or the whole text when nothing matched.
  out += t.substr(start);
  return Value::string(std::move(out));
}

// Both directions share the checks in the order count, Null, kind; the mapping itself is left to
// the Unicode helpers.
ExecResult<Value> case_map(ValueList& args, const char* name, bool upper) {
  std::string fn(name);
  if (args.size() != 1) return invalid_argument(fn + "() requires exactly 1 argument");
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  if (!v.is(K::String)) return type_error_got(fn + "() requires a string, got ", v);
  return Value::string(upper ? unicode_to_upper(v.as_string()) : unicode_to_lower(v.as_string()));
}

ExecResult<Value> fn_to_upper(ValueList args) { return case_map(args, "toUpper", true); }
ExecResult<Value> fn_to_lower(ValueList args) { return case_map(args, "toLower", false); }

ExecResult<Value> fn_reverse(ValueList args) {
  // Guards the args[0] on the next line; surplus arguments are looked for later, separately for
  // lists and strings.
  if (args.empty()) return invalid_argument("reverse() requires exactly 1 argument");
  const Value& first = args[0];
  // `first` refers into args and must not be used once args has been moved; returning at once
  // ensures that.
  if (first.is_null() || first.is(K::List)) return reverse_list(std::move(args));
  if (!first.is(K::String)) return type_error_got("reverse() requires a string or list, got ", first);
  // Comes after the kind check, so a surplus argument behind a number is reported as a type error.
  if (args.size() != 1) return invalid_argument("reverse() requires exactly 1 argument");
  return Value::string(reverse_chars(first.as_string()));
}

}  // namespace

// Names are entered in lower case, while the error messages use the mixed-case spelling such as
// toUpper().
void register_string_functions(FunctionRegistry& registry) {
  registry.register_function("tostring", &fn_to_string);
  registry.register_function("toupper", &fn_to_upper);
  registry.register_function("tolower", &fn_to_lower);
  registry.register_function("trim", &fn_trim);
  registry.register_function("ltrim", &fn_ltrim);
  registry.register_function("rtrim", &fn_rtrim);
  registry.register_function("replace", &fn_replace);
  registry.register_function("substring", &fn_substring);
  registry.register_function("left", &fn_left);
  registry.register_function("right", &fn_right);
  registry.register_function("split", &fn_split);
  registry.register_function("startswith", &fn_starts_with);
  registry.register_function("endswith", &fn_ends_with);
  registry.register_function("contains", &fn_contains);
  registry.register_function("reverse", &fn_reverse);
}

}  // namespace kyv
