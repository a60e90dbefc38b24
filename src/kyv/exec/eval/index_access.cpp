// target[index] and target[from..to].
#include <algorithm>
#include <string>

#include "kyv/exec/eval/evaluator_parts.h"

namespace kyv {

namespace {

// Writes one code point in its shortest UTF-8 form: the lead byte's high bits give the sequence
// length, and each later byte carries six bits under 0x80. U+00E9 becomes 0xC3 (0xC0 | 3) and then
// 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Decodes UTF-8; a byte that starts no well-formed sequence counts as U+FFFD.
std::vector<char32_t> collect_chars(std::string_view text) {
  std::vector<char32_t> out;
  // A character takes at least one byte, so the byte count is an upper bound and the vector never
  // reallocates.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits choose the length; 0 marks a byte that cannot start a sequence,
    // such as a stray continuation byte.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (n & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so the bytes after a broken lead are read afresh: E2 82 41
      // yields U+FFFD, U+FFFD and 'A'.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

namespace eval {

ExecResult<Value> index_value(const Value& target, const Value& index) {
  if (target.is_null()) return Value::null();
  if (target.is(Value::Kind::List) && index.is(Value::Kind::Integer)) {
    const ValueList& items = target.as_list();
    const int64_t n = static_cast<int64_t>(items.size());
    int64_t i = index.as_int();
    // Negative indexes count from the end: in a list of 3, -1 becomes 2, while -4 becomes -1 and
    // ends as Null below.
    if (i < 0) i += n;  // n is far below 2^63, so no overflow
    if (i < 0 || i >= n) return Value::null();
    return items[static_cast<size_t>(i)];
  }
  // A string index on a target without properties leaves `map` null and falls through to the type
  // error; a missing key is Null instead.
  if (index.is(Value::Kind::String)) {
    const ValueMap* map = nullptr;
    if (target.is(Value::Kind::Map)) map = &target.as_map();
    if (target.is(Value::Kind::Node)) map = &target.as_node().properties;
    if (target.is(Value::Kind::Relationship)) map = &target.as_relationship().properties;
    if (map) {
      const Value* v = map->find(index.as_string());
      return v ? *v : Value::null();
    }
  }
  // A null index matches neither branch above, so it gives Null for every kind of target, even one
  // that cannot be indexed.
  if (index.is_null()) return Value::null();
  return fail(ExecutionError::type_error(std::string("Cannot index ") + type_name(target) + " with " +
                                         type_name(index)));
}

// The index is evaluated even when the container is null, so an error in it still surfaces.
ExecResult<Value> index_access(const ExpressionEvaluator& e, const ex::IndexAccess& x, const EvalContext& c) {
  auto target = evaluate(e, *x.container, c);
  if (!target.ok()) return target;
  auto index = evaluate(e, *x.index, c);
  if (!index.ok()) return index;
  return index_value(*target, *index);
}

// slice_length and slice_range treat whatever is not a list as a string, so this check has to pass
// before either is called.
ExecStatus check_sliceable(const Value& target) {
  if (target.is(Value::Kind::String) || target.is(Value::Kind::List)) return Unit{};
  return fail(ExecutionError::type_error(std::string("Cannot slice ") + type_name(target) +
                                         ", expected list or string"));
}

// Counts characters without building them. The stepping must stay the same as in collect_chars,
// because bounds measured against this count become positions in that function's result.
size_t slice_length(const Value& target) {
  if (target.is(Value::Kind::List)) return target.as_list().size();
  size_t n = 0;
  const std::string& text = target.as_string();
  // Every byte that does not continue a sequence starts one character (a
  // malformed byte counts as one, as collect_chars reads it).
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    i += ok ? len : 1;
    ++n;
  }
  return n;
}

// Turns a bound into a position in 0..n; an empty optional stands for a null bound. With n = 5, -2
// gives 3, -9 gives 0 and 8 gives 5.
ExecResult<std::optional<int64_t>> slice_bound(const Value& v, int64_t n, const char* what) {
  if (v.is_null()) return std::optional<int64_t>();
  if (!v.is(Value::Kind::Integer)) {
    return fail(ExecutionError::type_error(std::string(what) + " must be integer, got " + type_name(v)));
  }
  const int64_t i = v.as_int();
  if (i < 0) return std::optional<int64_t>(i < -n ? 0 : i + n);
  return std::optional<int64_t>(i > n ? n : i);
}

// `start` must not be negative, which slice_bound ensures; only `end` is clamped again here.
Value slice_range(const Value& target, int64_t start, int64_t end) {
  if (target.is(Value::Kind::String)) {
    const std::vector<char32_t> chars = collect_chars(target.as_string());
    end = std::min<int64_t>(end, static_cast<int64_t>(chars.size()));
    std::string out;
    // Malformed bytes were decoded to U+FFFD, so they come out as that character's three bytes and
    // not as they went in.
    for (int64_t i = start; i < end; ++i) append_utf8(out, chars[static_cast<size_t>(i)]);
    return Value::string(std::move(out));
  }
  const ValueList& items = target.as_list();
  end = std::min<int64_t>(end, static_cast<int64_t>(items.size()));
  // Guards the iterator pair below, which must not run backwards: [3..1] is an empty list.
  if (start >= end) return Value::list({});
  return Value::list(ValueList(items.begin() + start, items.begin() + end));
}

ExecResult<Value> list_slice(const ExpressionEvaluator& e, const ex::ListSlice& s, const EvalContext& c) {
  auto target = evaluate(e, *s.container, c);
  if (!target.ok()) return target;
  // A null target answers before the bounds are evaluated, so errors in them go unreported.
  if (target->is_null()) return Value::null();
  if (auto sliceable = check_sliceable(*target); !sliceable.ok()) return sliceable.take_error();
  const int64_t n = static_cast<int64_t>(slice_length(*target));
  // A bound read against the length (`fallback` when absent); nullopt inside: Null.
  auto read_bound = [&](const Box<Expression>& bound, int64_t fallback,
                        const char* what) -> ExecResult<std::optional<int64_t>> {
    if (!bound) return std::optional<int64_t>(fallback);
    auto v = evaluate(e, *bound, c);
    if (!v.ok()) return v.take_error();
    return slice_bound(*v, n, what);
  };
  auto from = read_bound(s.from, 0, "Slice start");
  if (!from.ok()) return from.take_error();
  // Likewise a null start returns before the end is evaluated.
  if (!*from) return Value::null();
  auto to = read_bound(s.to, n, "Slice end");
  if (!to.ok()) return to.take_error();
  if (!*to) return Value::null();
  const int64_t start = **from, end = **to;
  return slice_range(*target, start, end);
}

}  // namespace eval
}  // namespace kyv
