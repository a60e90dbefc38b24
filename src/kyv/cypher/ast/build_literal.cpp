// Literals (numbers, strings, booleans, null, lists, maps) and backquoted names.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/tree_builder.h"
#include "kyv/value/utf8.h"

namespace kyv {

namespace {

// Takes the value by parameter and moves it into the literal node, so strings are not copied a
// second time here.
Expression literal_value(Value v) { return Expression(ex::Literal{std::move(v)}); }

// Accepts both cases and returns 0 to 15, or -1 for anything else. Callers with a smaller radix
// must still compare the result with that radix.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// The code unit of a \uXXXX escape starting at `body[i]` (the backslash), or -1.
int32_t unicode_escape_at(std::string_view body, size_t i) {
  // The length test comes first, so that the reads up to `body[i + 5]` stay inside the view.
  // Callers may therefore pass an index at or past the end and get -1.
  if (i + 6 > body.size() || body[i] != '\\' || body[i + 1] != 'u') return -1;
  // Four hex digits give at most 0xffff, so a valid result is never negative and cannot be
  // confused with -1.
  int32_t v = 0;
  for (size_t k = 2; k < 6; ++k) {
    int d = hex_digit(body[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

ParseError lone_surrogate(std::string_view escape) {
  return ParseError::unexpected_rule("escape of a Unicode character",
                                     "lone surrogate " + std::string(escape));
}

double parse_float(const std::string& text, bool& ok) {
  // The C locale, whatever the process's LC_NUMERIC says.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // A function-local static is initialised once, even with several threads, and the locale object
  // then serves later calls without being freed.
  char* end = nullptr;
  double d = strtod_l(text.c_str(), &end, c_locale);
  // Success means that the whole text was consumed, so trailing characters fail. Empty text needs
  // its own test, because there `end` also equals the end of the text.
  ok = end == text.c_str() + text.size() && !text.empty();
  return d;
}

}  // namespace

// Text that is not enclosed in backquotes is returned unchanged. Otherwise the outer pair is
// dropped and each doubled backquote inside becomes one: `a``b` gives a`b.
std::string unescape_symbol(std::string_view text) {
  if (text.size() < 2 || text.front() != '`' || text.back() != '`') return std::string(text);
  std::string out;
  std::string_view inner = text.substr(1, text.size() - 2);
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    // The first backquote of a pair is already in the output, so skipping the second leaves
    // exactly one.
    if (inner[i] == '`' && i + 1 < inner.size() && inner[i + 1] == '`') ++i;
  }
  return out;
}

// Wraps literal_into for callers that want a result object: the error behind its false return is
// fetched with take_error and passed on.
auto TreeBuilder::literal(const ParseNode& n) -> R<Expression> {
  Expression out;
  if (!literal_into(n, out)) return fail(take_error());
  return out;
}

// The rule of the first child selects the builder. On false the error has been recorded and `out`
// must not be used as a result.
bool TreeBuilder::literal_into(const ParseNode& n, Expression& out) {
  OptionalNode child = first_child(n);
  if (!child) return failed(missing("literal"));
  switch (child->rule) {
    case Rule::number_literal: return number_literal_into(*child, out);
    case Rule::string_literal: return string_literal_into(*child, out);
    case Rule::boolean_literal: {
      OptionalNode word = first_child(*child);
      if (!word) return failed(missing("boolean"));
      if (word->rule != Rule::TRUE && word->rule != Rule::FALSE) return failed(unexpected("boolean", word->rule));
      out = literal_value(Value::boolean(word->rule == Rule::TRUE));
      return true;
    }
    case Rule::null_literal: out = literal_value(Value::null()); return true;
    case Rule::map_literal: {
      // The entries are collected in a local map, so `out` is replaced only once all of them have
      // been built.
      ex::Map map;
      if (!map_into(*child, map.entries)) return false;
      out = std::move(map);
      return true;
    }
    case Rule::list_literal: return list_literal_into(*child, out);
    default: return failed(unexpected("literal", child->rule));
  }
}

bool TreeBuilder::list_literal_into(const ParseNode& n, Expression& out) {
  ex::List list;
  // Reserving up front lets each element be built in its final slot, without the vector growing
  // and moving earlier elements.
  list.elements.reserve(n.children.size());
  for (const auto& element : n.children)
    if (!expression_into(element, list.elements.emplace_back())) return false;
  out = std::move(list);
  return true;
}

// Integers in radix 10, 16 ("0x") or 8 ("0o") with an optional "-"; anything with
// a point or an exponent (and no radix prefix) is a float.
bool TreeBuilder::number_literal_into(const ParseNode& n, Expression& out) {
  // A node equal to this mark stands for the minimum integer as a whole, whose magnitude would not
  // fit as a positive int64_t. The mark is cleared on use, so it applies to one literal.
  if (negated_min_literal_ && n == *negated_min_literal_) {
    negated_min_literal_.reset();
    out = literal_value(Value::integer(std::numeric_limits<int64_t>::min()));
    return true;
  }
  const std::string_view t = text(n);
  std::string lower(t);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The prefix must be ruled out before looking for an exponent, since "e" is also a hex digit:
  // 0x1E is the integer 30, not a float. Searching the whole text lets the prefix follow a "-".
  const bool radix_prefix = lower.find("0x") != std::string::npos || lower.find("0o") != std::string::npos;
  if (!radix_prefix && lower.find_first_of(".e") != std::string::npos) {
    bool ok = false;
    double d = parse_float(std::string(t), ok);
    if (!ok) return failed(missing("float"));
    out = literal_value(Value::floating(d));
    return true;
  }
  // The sign is set aside so that the magnitude can be accumulated unsigned, which leaves room for
  // 2^63, one more than the largest int64_t.
  const bool negative = !t.empty() && t.front() == '-';
  std::string_view body = negative ? t.substr(1) : t;
  unsigned radix = 10;
  std::string_view digits = body;
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o')) {
    radix = body[1] == 'x' ? 16 : 8;
    digits = body.substr(2);
  }
  if (digits.empty()) return failed(missing("integer"));
  uint64_t value = 0;
  bool overflow = false;
  // After an overflow the loop goes on, but only to check the remaining digits. A malformed digit
  // is thus reported as a missing integer even when the number is also too large.
  for (char c : digits) {
    int d = hex_digit(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return failed(missing("integer"));
    if (!overflow && (__builtin_mul_overflow(value, radix, &value) ||
                      __builtin_add_overflow(value, static_cast<uint64_t>(d), &value)))
      overflow = true;
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Negation cannot overflow here, because `v` is at most the largest int64_t.
  if (!overflow && value <= kMax) {
    auto v = static_cast<int64_t>(value);
    out = literal_value(Value::integer(negative ? -v : v));
    return true;
  }
  // A magnitude of exactly 2^63 is valid only with a minus sign, and is written as the minimum
  // directly because no positive int64_t could be negated to it. In radix 10 the spelling must
  // match exactly, so a leading zero ends in the overflow error, while -0x8000000000000000 is
  // accepted with or without extra zeros.
  if (!overflow && negative && value == kMax + 1 && (radix != 10 || body == "9223372036854775808")) {
    out = literal_value(Value::integer(std::numeric_limits<int64_t>::min()));
    return true;
  }
  return failed(ParseError::integer_overflow(std::string(t)));
}

// Escapes resolve to one character each; a \uD8xx\uDCxx surrogate pair gives the
// one character it encodes, and a surrogate escape outside a pair is an error.
bool TreeBuilder::string_literal_into(const ParseNode& n, Expression& out) {
  std::string_view t = text(n);
  // Drops the first and last byte, the quotes. Text shorter than two bytes gives an empty string.
  std::string_view body = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view();
  std::string text_out;
  text_out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // A backslash that is the last byte has nothing to escape and is copied as it stands.
    if (c != '\\' || i + 1 >= body.size()) {
      text_out.push_back(c);
      continue;
    }
    char e = body[++i];
    switch (e) {
      case 'b': text_out.push_back('\b'); break;
      case 'f': text_out.push_back('\f'); break;
      case 'n': text_out.push_back('\n'); break;
      case 'r': text_out.push_back('\r'); break;
      case 't': text_out.push_back('\t'); break;
      case 'u': {
        int32_t unit = unicode_escape_at(body, i - 1);
        // The index stays on the "u", so the characters after it are copied by the following
        // rounds.
        if (unit < 0) {  // not four hex digits: kept as written
          text_out.push_back('\\');
          text_out.push_back('u');
          break;
        }
        std::string_view escape = body.substr(i - 1, 6);
        // Moves from the "u" to the last hex digit; the loop's own increment then steps past the
        // escape.
        i += 4;
        if (unit >= 0xd800 && unit <= 0xdbff) {
          // The low half must follow immediately. If there is no escape there, the result is -1,
          // which fails the same range test as a wrong code unit.
          int32_t low = unicode_escape_at(body, i + 1);
          if (low < 0xdc00 || low > 0xdfff) return failed(lone_surrogate(escape));
          i += 6;
          append_utf8(text_out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xd800) << 10) +
                               (static_cast<uint32_t>(low) - 0xdc00));
        } else if (unit >= 0xdc00 && unit <= 0xdfff) {
          return failed(lone_surrogate(escape));
        } else {
          append_utf8(text_out, static_cast<uint32_t>(unit));
        }
        break;
      }
      default: text_out.push_back(e); break;  // \" \' \\ \/
    }
  }
  out = literal_value(Value::string(std::move(text_out)));
  return true;
}

}  // namespace kyv
