/*
 * Turns a byte offset in a query text into a SyntaxError with line, column, the text of that line
 * and a printed report with a marker under the column. Both public functions start from
 * base_error, which fills the location, and finish with print_report, which reads those fields and
 * so must run last. They differ in the message: one builds it from a list of expected rules, the
 * other takes it from the caller.
 */
#include "kyv/cypher/grammar/syntax_report.h"

#include <algorithm>

namespace kyv::grammar {

namespace {

// Judges the length by the lead byte alone and needs i < s.size(). The result is at least 1, so
// loops advance on malformed bytes too, and the clamp keeps a truncated character inside the text.
size_t utf8_len(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(len, s.size() - i);
}

// Line and column from 1; columns count characters; "\r\n" is one break, also
// when the position lies between the two; a lone "\r" is an ordinary character.
void locate(std::string_view text, size_t position, SyntaxError& e) {
  size_t line = 1, column = 1, i = 0;
  while (i < position && i < text.size()) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++line;
      column = 1;
      i += 2;
    } else if (c == '\n') {
      ++line;
      column = 1;
      ++i;
    } else {
      ++column;
      i += utf8_len(text, i);
    }
  }
  e.line = line;
  e.column = column;
}

// From just after the last "\n" before the position up to and including the
// first "\n" at or after it. Line breaks are shown as symbols when the error
// stands on one, and removed otherwise.
std::string line_text(std::string_view text, size_t position) {
  position = std::min(position, text.size());
  // At position 0 the subtraction would wrap round and search the whole text. Searching from
  // position - 1 also keeps an error on a "\n" with the line which that break ends.
  const size_t before = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const size_t start = before == std::string_view::npos ? 0 : before + 1;
  const size_t nl = text.find('\n', position);
  const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
  const std::string_view line = text.substr(start, end - start);
  const bool on_break = position < text.size() && (text[position] == '\n' || text[position] == '\r');
  std::string out;
  // Each break symbol takes three bytes in UTF-8 in place of one, so "\r\n" grows by four.
  out.reserve(line.size() + 4);
  for (const char c : line) {
    if (c == '\r') {
      if (on_break) out += "\u240D";
    } else if (c == '\n') {
      if (on_break) out += "\u240A";
    } else {
      out += c;
    }
  }
  return out;
}

// The list must not be empty, which message_for checks first. Three rules give "A, B, or C".
std::string rule_list(const std::vector<uint16_t>& rules) {
  auto name = [](uint16_t r) { return std::string(rule_name(static_cast<Rule>(r))); };
  const size_t n = rules.size();
  if (n == 1) return name(rules[0]);
  if (n == 2) return name(rules[0]) + " or " + name(rules[1]);
  std::string out;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (i > 0) out += ", ";
    out += name(rules[i]);
  }
  return out + ", or " + name(rules[n - 1]);
}

std::string message_for(const SyntaxError& e) {
  if (!e.unexpected.empty() && !e.expected.empty()) {
    return "unexpected " + rule_list(e.unexpected) + "; expected " + rule_list(e.expected);
  }
  if (!e.unexpected.empty()) return "unexpected " + rule_list(e.unexpected);
  if (!e.expected.empty()) return "expected " + rule_list(e.expected);
  return "unknown parsing error";
}

void print_report(SyntaxError& e, std::string_view message) {
  const std::string line = std::to_string(e.line);
  const std::string s(line.size(), ' ');
  std::string marker;
  size_t i = 0;
  // Steps by whole characters, as the column was counted, and copies tabs so that the marker lines
  // up under the text: column 3 of "ab" puts two spaces before "^---".
  for (size_t k = 1; k < e.column && i < e.line_text.size(); ++k) {
    marker += e.line_text[i] == '\t' ? '\t' : ' ';
    i += utf8_len(e.line_text, i);
  }
  marker += "^---";
  e.report = s + "--> " + line + ":" + std::to_string(e.column) + "\n" + s + " |\n" + line + " | " + e.line_text +
             "\n" + s + " | " + marker + "\n" + s + " |\n" + s + " = " + std::string(message);
}

SyntaxError base_error(std::string_view text, size_t position) {
  SyntaxError e;
  e.position = position;
  locate(text, position, e);
  e.line_text = line_text(text, position);
  return e;
}

}  // namespace

SyntaxError syntax_error_at(std::string_view text, size_t position, const std::vector<Rule>& expected) {
  SyntaxError e = base_error(text, position);
  for (const Rule r : expected) e.expected.push_back(static_cast<uint16_t>(r));
  // Sorting must come first, since std::unique drops only neighbouring repeats: 5, 2, 5 becomes 2,
  // 5.
  std::sort(e.expected.begin(), e.expected.end());
  e.expected.erase(std::unique(e.expected.begin(), e.expected.end()), e.expected.end());
  print_report(e, message_for(e));
  return e;
}

SyntaxError syntax_error_with_message(std::string_view text, size_t position, std::string_view message) {
  SyntaxError e = base_error(text, position);
  print_report(e, message);
  return e;
}

}  // namespace kyv::grammar
