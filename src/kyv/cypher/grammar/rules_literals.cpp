// Literals: numbers and strings (atomic leaves), booleans, null, maps and lists.
#include "kyv/cypher/grammar/grammar.h"

namespace kyv::grammar {

namespace {

bool is_digit_char(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit_char(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum_char(unsigned char c) { return is_digit_char(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// ---- scanners -------------------------------------------------------------------

// Consumes ASCII digits; true when at least one was there.
static bool take_digits(std::string_view text, uint32_t& pos) {
  // `pos` is the caller's position and moves past the digits. When the result is false it has not
  // changed, so callers need not restore it for this call.
  const uint32_t start = pos;
  while (pos < text.size() && is_digit_char(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos > start;
}

bool Grammar::scan_number_literal() {
  const uint32_t p = pos_;
  // In ordinary expressions unary_expression takes a minus sign before the literal is reached. The
  // sign matters here where an operand is read directly, as on the right of STARTS WITH.
  if (peek() == '-' && !at_end()) ++pos_;
  // Doubles go first, or `1.5` would match as the integer 1 and leave `.5` unread. If both fail,
  // the sign is given back as well.
  if (scan_double_literal() || scan_integer_literal()) return true;
  pos_ = p;
  return false;
}

bool Grammar::scan_double_literal() {
  // The exponent form must be tried before the regular one, which would take `1.5` out of `1.5e3`
  // and leave `e3`.
  return scan_exponent_decimal_real() || scan_regular_decimal_real() || scan_leading_dot_decimal();
}

// (D+ ("." D+)? | "." D+) ("e" | "E") ("+" | "-")? D+
bool Grammar::scan_exponent_decimal_real() {
  const uint32_t p = pos_;
  if (take_digits(text_, pos_)) {
    // The dot is taken only with a digit behind it, so in `1..3` the number ends after `1` and the
    // slice keeps its "..".
    if (peek() == '.' && is_digit_char(peek(1)) && pos_ + 1 < size()) {
      ++pos_;
      take_digits(text_, pos_);
    }
  } else if (peek() == '.' && pos_ + 1 < size() && is_digit_char(peek(1))) {
    ++pos_;
    take_digits(text_, pos_);
  } else {
    return false;
  }
  // The exponent is required in this form. For `1.5` everything read so far is given back and
  // scan_regular_decimal_real reads it again; for `1e+` no digits follow the sign, so the result
  // is in the end the integer 1.
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (take_digits(text_, pos_)) return true;
  }
  pos_ = p;
  return false;
}

// D+ "." D+
bool Grammar::scan_regular_decimal_real() {
  const uint32_t p = pos_;
  // `1.` without a further digit is no double: pos_ returns to the start and the integer scanner
  // takes the `1`.
  if (take_digits(text_, pos_) && peek() == '.' && !at_end()) {
    ++pos_;
    if (take_digits(text_, pos_)) return true;
  }
  pos_ = p;
  return false;
}

// "." D+
bool Grammar::scan_leading_dot_decimal() {
  const uint32_t p = pos_;
  if (peek() == '.' && !at_end()) {
    ++pos_;
    if (take_digits(text_, pos_)) return true;
  }
  pos_ = p;
  return false;
}

// The prefixed forms go first, since the decimal scan would accept the 0 of `0x1F` and stop there.
bool Grammar::scan_integer_literal() { return scan_hex_integer() || scan_octal_integer() || take_digits(text_, pos_); }

bool Grammar::scan_hex_integer() {
  // Needs a lower-case `0x` and at least one hex digit within the text. `0xg` fails here and is
  // then read as the decimal 0.
  if (text_.substr(pos_, 2) != "0x" || !is_hex(peek(2)) || pos_ + 2 >= size()) return false;
  pos_ += 2;
  while (!at_end() && is_hex(peek())) ++pos_;
  return true;
}

bool Grammar::scan_octal_integer() {
  auto octal = [](unsigned char c) { return c >= '0' && c <= '7'; };
  if (text_.substr(pos_, 2) != "0o" || !octal(peek(2)) || pos_ + 2 >= size()) return false;
  pos_ += 2;
  while (!at_end() && octal(peek())) ++pos_;
  return true;
}

// A quote, escapes or characters other than that quote and the backslash, the
// same quote. A backslash that begins no escape ends the content, so the string fails.
bool Grammar::scan_string_literal() {
  // The opening quote is remembered, so the other kind of quote is ordinary content.
  const unsigned char quote = peek();
  if (at_end() || (quote != '"' && quote != '\'')) return false;
  const uint32_t p = pos_;
  ++pos_;
  for (;;) {
    if (at_end()) break;
    const unsigned char c = peek();
    if (c == quote) {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      // An escape is skipped as a unit, so an escaped quote is not taken for the closing one.
      if (!scan_escape_sequence()) break;
      continue;
    }
    pos_ += static_cast<uint32_t>(char_len(pos_));
  }
  // An unclosed string or a bad escape gives back everything, including the opening quote.
  pos_ = p;
  return false;
}

// Checks the form of an escape and moves past it; nothing is decoded into a character here.
bool Grammar::scan_escape_sequence() {
  if (at_end() || peek() != '\\') return false;
  const unsigned char c = peek(1);
  if (pos_ + 1 >= size()) return false;
  switch (c) {
    case '\'': case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      pos_ += 2;
      return true;
    default:
      break;
  }
  const uint32_t p = pos_;
  ++pos_;
  if (scan_unicode_escape()) return true;
  pos_ = p;
  return false;
}

bool Grammar::scan_unicode_escape() {
  // pos_ is at the `u` and the last hex digit at pos_ + 4, which must lie inside the text. With
  // pos_ at 10 the digits are at 11 to 14, the size must be at least 15, and pos_ ends at 15.
  if (at_end() || peek() != 'u' || pos_ + 4 >= size()) return false;
  for (size_t i = 1; i <= 4; ++i) {
    if (!is_hex(peek(i))) return false;
  }
  pos_ += 5;
  return true;
}

bool Grammar::scan_null_literal() {
  const uint32_t p = pos_;
  if (!ilit("null")) return false;
  // `nullable` is not null: the position is restored so that the word can still be read as a name.
  if (!at_end() && is_alnum_char(peek())) {
    pos_ = p;
    return false;
  }
  return true;
}

// ---- rules --------------------------------------------------------------------------

bool Grammar::literal() {
  return normal(Rule::literal, alt(KYV_R(number_literal), KYV_R(string_literal), KYV_R(boolean_literal),
                                   KYV_R(null_literal), KYV_R(map_literal), KYV_R(list_literal)));
}

bool Grammar::number_literal() {
  // Atomic, so no blanks are accepted inside the number: `1 .5` is not one literal.
  return atomic(Rule::number_literal, [this] { return scan_number_literal(); });
}

// Unlike number_literal, accepts no minus sign.
bool Grammar::integer_literal() {
  return atomic(Rule::integer_literal, [this] { return scan_integer_literal(); });
}

bool Grammar::string_literal() {
  return atomic(Rule::string_literal, [this] { return scan_string_literal(); });
}

bool Grammar::boolean_literal() { return normal(Rule::boolean_literal, alt(KYV_K(TRUE), KYV_K(FALSE))); }

bool Grammar::null_literal() {
  return atomic(Rule::null_literal, [this] { return scan_null_literal(); });
}

// "{" (map_entry ("," map_entry)*)? "}"
bool Grammar::map_literal() {
  return normal(Rule::map_literal,
                seq(KYV_T("{"), opt(seq(KYV_R(map_entry), star(seq(KYV_T(","), KYV_R(map_entry))))), KYV_T("}")));
}

// The key is a name, not an expression; the value may be any expression, including another map.
bool Grammar::map_entry() {
  return normal(Rule::map_entry, seq(KYV_R(property_key_name), KYV_T(":"), KYV_R(expression)));
}

// "[" (expression ("," expression)*)? "]"
bool Grammar::list_literal() {
  // On `[x IN xs | x]` this reads `x IN xs` as an ordinary element and fails at "|", after which
  // atom goes on to list_comprehension. Without "|" or WHERE, `[x IN xs]` stays a list of one
  // element.
  return normal(Rule::list_literal,
                seq(KYV_T("["), opt(seq(KYV_R(expression), star(seq(KYV_T(","), KYV_R(expression))))), KYV_T("]")));
}

}  // namespace kyv::grammar
