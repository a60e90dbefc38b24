// Blanks, comments, end of input, names, keywords and reserved words.
#include <array>

#include "kyv/cypher/grammar/grammar.h"

namespace kyv::grammar {

namespace {

// Plain ASCII ranges, independent of the locale. Bytes above 127 are neither letters nor digits.
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alnum(unsigned char c) { return is_alpha(c) || is_digit(c); }

struct KeywordWords {
  std::string_view first;   // empty: the rule is no keyword
  std::string_view second;  // the short form of ASC and DESC
};

// Runs at compile time and gives each keyword rule its lower-case words at the index of its enum
// value. Rules without an entry keep an empty `first`, which is how scan_keyword recognises that
// they are no keywords.
constexpr std::array<KeywordWords, kRuleCount> make_keyword_table() {
  std::array<KeywordWords, kRuleCount> t{};
  auto set = [&t](Rule r, std::string_view a, std::string_view b = {}) {
    t[static_cast<size_t>(r)] = KeywordWords{a, b};
  };
  set(Rule::UNIQUE, "unique");
  set(Rule::UNION, "union");
  set(Rule::ALL, "all");
  set(Rule::OPTIONAL, "optional");
  set(Rule::MATCH, "match");
  set(Rule::USING, "using");
  set(Rule::INDEX, "index");
  set(Rule::SCAN, "scan");
  set(Rule::JOIN, "join");
  set(Rule::CREATE, "create");
  set(Rule::MERGE, "merge");
  set(Rule::DETACH, "detach");
  set(Rule::DELETE, "delete");
  set(Rule::SET, "set");
  set(Rule::REMOVE, "remove");
  set(Rule::WITH, "with");
  set(Rule::RETURN, "return");
  set(Rule::DISTINCT, "distinct");
  set(Rule::AS, "as");
  set(Rule::UNWIND, "unwind");
  set(Rule::FOREACH, "foreach");
  set(Rule::CALL, "call");
  set(Rule::YIELD, "yield");
  set(Rule::WHERE, "where");
  set(Rule::ORDER, "order");
  set(Rule::BY, "by");
  set(Rule::ASC, "ascending", "asc");
  set(Rule::DESC, "descending", "desc");
  set(Rule::SKIP, "skip");
  set(Rule::LIMIT, "limit");
  set(Rule::OR, "or");
  set(Rule::XOR, "xor");
  set(Rule::AND, "and");
  set(Rule::NOT, "not");
  set(Rule::STARTS, "starts");
  set(Rule::ENDS, "ends");
  set(Rule::CONTAINS, "contains");
  set(Rule::WITH_KW, "with");
  set(Rule::IN, "in");
  set(Rule::IS, "is");
  set(Rule::NULL_, "null");
  set(Rule::TRUE, "true");
  set(Rule::FALSE, "false");
  set(Rule::CASE, "case");
  set(Rule::WHEN, "when");
  set(Rule::THEN, "then");
  set(Rule::ELSE, "else");
  set(Rule::END, "end");
  set(Rule::EXISTS, "exists");
  set(Rule::ASCENDING, "ascending");
  set(Rule::DESCENDING, "descending");
  set(Rule::ON, "on");
  set(Rule::DROP_KW, "drop");
  set(Rule::CONSTRAINT, "constraint");
  set(Rule::ASSERT, "assert");
  set(Rule::SINGLE, "single");
  set(Rule::ANY_KW, "any");
  set(Rule::NONE, "none");
  return t;
}

constexpr std::array<KeywordWords, kRuleCount> kKeywords = make_keyword_table();

constexpr size_t count_keywords() {
  size_t n = 0;
  for (const auto& k : kKeywords) n += k.first.empty() ? 0 : 1;
  return n;
}
// Stops the build when a keyword is added or dropped without updating the number. Setting the same
// rule twice counts once, as the later entry replaces the earlier one.
static_assert(count_keywords() == 58, "the grammar has 58 keyword rules");

}  // namespace


// ---- blanks and comments ----------------------------------------------------

bool Grammar::scan_whitespace() {
  // Takes one blank per call, so a run of blanks needs repeated calls.
  const unsigned char c = peek();
  if (at_end() || !(c == ' ' || c == '\t' || c == '\r' || c == '\n')) return false;
  ++pos_;
  return true;
}

bool Grammar::scan_comment() { return scan_block_comment() || scan_line_comment(); }

bool Grammar::scan_block_comment() {
  // At the end of the text substr gives an empty view and the test fails cleanly, but it would
  // throw if pos_ were past the end. pos_ must therefore never exceed the size.
  if (text_.substr(pos_, 2) != "/*") return false;
  const size_t close = text_.find("*/", pos_ + 2);
  // An unclosed comment is no match, and pos_ has not moved.
  if (close == std::string_view::npos) return false;
  pos_ = static_cast<uint32_t>(close + 2);
  return true;
}

bool Grammar::scan_line_comment() {
  if (text_.substr(pos_, 2) != "//") return false;
  pos_ += 2;
  while (!at_end() && peek() != '\n' && peek() != '\r') ++pos_;
  // The line break is left unread for scan_whitespace. The end of input also ends the comment.
  return true;
}

bool Grammar::block_comment_rule() {
  // In atomic mode the direct scanner does the work. Otherwise the same form is built from the
  // combinators, with not_close looking ahead without consuming anything.
  if (atomic_) return scan_block_comment();
  auto not_close = [this] { return text_.substr(pos_, 2) != "*/"; };
  auto any = [this] { return any_char(); };
  return seq(KYV_T("/*"), star(seq(not_close, any)), KYV_T("*/"))();
}

bool Grammar::line_comment_rule() {
  if (atomic_) return scan_line_comment();
  // This is true at the end of input too, so there it is any_char() that has to end the
  // repetition.
  auto not_newline = [this] { return at_end() || (peek() != '\n' && peek() != '\r'); };
  auto any = [this] { return any_char(); };
  return seq(KYV_T("//"), star(seq(not_newline, any)))();
}

// Matches a position and consumes no text.
bool Grammar::EOI() {
  return normal(Rule::EOI, [this] { return at_end(); });
}

// ---- names ------------------------------------------------------------------

bool Grammar::symbol() {
  // Reserved words are not excluded here: `match` is a valid symbol. Where a word could be both,
  // the order in which the calling rule tries its alternatives decides.
  return atomic(Rule::symbol, [this] { return scan_symbol(); });
}

bool Grammar::scan_symbol() { return scan_escaped_symbolic_name() || scan_unescaped_symbolic_name(); }

// A backquote, items (a character other than a backquote, or two backquotes), a
// backquote. The items are taken greedily before the closing backquote is sought.
bool Grammar::scan_escaped_symbolic_name() {
  if (peek() != '`' || at_end()) return false;
  // Scans with a local index, so pos_ stays put unless the closing backquote is found.
  size_t i = pos_ + 1;
  const size_t n = size();
  for (;;) {
    if (i >= n) return false;
    if (text_[i] == '`') {
      // Two backquotes stand for one inside the name and never close it while the second is there.
      // With a, two backquotes and b between the outer quotes, the scan skips the pair and ends at
      // position 6. Three backquotes alone fail: the last two form a pair and nothing closes the
      // name.
      if (i + 1 < n && text_[i + 1] == '`') {
        i += 2;
        continue;
      }
      pos_ = static_cast<uint32_t>(i + 1);
      return true;
    }
    i += char_len(i);
  }
}

bool Grammar::scan_unescaped_symbolic_name() {
  const unsigned char c = peek();
  // A name starts with an ASCII letter or underscore, and digits are accepted from the second
  // character on. Names with other characters have to use backquotes.
  if (at_end() || !(is_alpha(c) || c == '_')) return false;
  size_t i = pos_ + 1;
  while (i < size()) {
    const auto d = static_cast<unsigned char>(text_[i]);
    if (!(is_alnum(d) || d == '_')) break;
    ++i;
  }
  pos_ = static_cast<uint32_t>(i);
  return true;
}

// ---- keywords -----------------------------------------------------------------

// ^"word" !ASCII_ALPHANUMERIC; ASC and DESC try their long form first.
bool Grammar::scan_keyword(Rule keyword) {
  const KeywordWords& k = kKeywords[static_cast<size_t>(keyword)];
  if (k.first.empty()) return false;
  const uint32_t p = pos_;
  // The long form goes first because the short one is its prefix: on `ascending`, `asc` would
  // match and the check below would then reject it at the `e`.
  if (!ilit(k.first) && (k.second.empty() || !ilit(k.second))) return false;
  // Keeps a keyword from matching the start of a longer word: OR on `order` reads `or`, sees `d`
  // and puts pos_ back.
  if (!at_end() && is_alnum(peek())) {
    pos_ = p;
    return false;
  }
  return true;
}

bool Grammar::kw(Rule keyword) {
  return atomic(keyword, [this, keyword] { return scan_keyword(keyword); });
}

bool Grammar::reserved_word() {
  auto null_text = [this] { return ilit("null"); };
  // Prefixes such as AS before ASC do no harm, because scan_keyword rejects AS when a `c` follows
  // and the next alternative is tried.
  return normal(Rule::reserved_word,
                alt(KYV_K(ALL), KYV_K(AND), KYV_K(AS), KYV_K(ASC), KYV_K(ASCENDING), KYV_K(BY), KYV_K(CALL),
                    KYV_K(CASE), KYV_K(CONTAINS), KYV_K(CREATE), KYV_K(DELETE), KYV_K(DESC), KYV_K(DESCENDING),
                    KYV_K(DETACH), KYV_K(DISTINCT), KYV_K(ELSE), KYV_K(END), KYV_K(ENDS), KYV_K(EXISTS),
                    KYV_K(FALSE), KYV_K(FOREACH), KYV_K(IN), KYV_K(IS), KYV_K(LIMIT), KYV_K(MATCH), KYV_K(MERGE),
                    KYV_K(NOT), null_text, KYV_K(ON), KYV_K(OPTIONAL), KYV_K(OR), KYV_K(ORDER), KYV_K(REMOVE),
                    KYV_K(RETURN), KYV_K(SET), KYV_K(SKIP), KYV_K(STARTS), KYV_K(THEN), KYV_K(TRUE), KYV_K(UNION),
                    KYV_K(UNWIND), KYV_K(WHEN), KYV_K(WHERE), KYV_K(WITH), KYV_K(XOR), KYV_K(YIELD)));
}

}  // namespace kyv::grammar
