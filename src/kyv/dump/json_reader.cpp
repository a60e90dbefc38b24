/*
 * Pulls JSON tokens from a ByteSource through one fixed buffer and hands typed values to the
 * caller, without building a tree. The unread bytes lie between pos_ and end_; refill overwrites
 * the buffer, so text that spans two fills is copied out first. Reads return false on failure, and
 * the first failure is kept while later ones are dropped. Containers are opened, stepped through
 * with next_key or next_element, then closed even if their body failed, because closing restores
 * the depth and places a failure that has no position yet. line_, line_start_ and peeked_ exist
 * for those positions.
 */
#include "kyv/dump/json_reader.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "kyv/dump/json_float_text.h"
#include "kyv/dump/utf8_check.h"
#include "kyv/value/utf8.h"
#include "kyv/value/value_debug.h"

// The string scan depends on this too: its lowest mark has to belong to the earliest byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the blank skipping reads words little-endian");

namespace kyv::dump {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// Significant digits kept of a long number; with a sticky digit for the rest, the
// rounding of the float stays exact.
constexpr size_t kMaxDigits = 800;
// A skipped string is checked and dropped in parts of about this size.
constexpr size_t kSkipWindow = size_t{1} << 16;
// Exponents saturate here; far beyond any float.
constexpr int64_t kExponentCap = int64_t{1} << 40;

}  // namespace

std::string ReadFailure::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string found_string(std::string_view text) {
  std::string out = "string ";
  append_quoted(out, text);
  return out;
}

std::string found_float(double d) {
  std::string out = "floating point `";
  append_json_float(out, d);
  out += '`';
  return out;
}

// A capacity of 0 would make the first read return no bytes, which refill takes for the end of the
// input, so small sizes are raised to 16. Nothing is read here: pos_ equal to end_ makes the first
// access refill.
JsonReader::JsonReader(ByteSource& source, size_t buffer_size)
    : source_(source), buffer_(new char[buffer_size < 16 ? 16 : buffer_size]),
      capacity_(buffer_size < 16 ? 16 : buffer_size) {
  pos_ = end_ = buffer_.get();
}

// Call it when the buffer is used up, as the new bytes go in from its start. False means no more
// bytes: either the plain end or a source error, which callers tell apart by failed_.
bool JsonReader::refill() {
  if (at_end_) return false;
  // base_ is the input offset of the buffer's first byte, so it has to grow by the old fill before
  // end_ is moved.
  base_ += static_cast<uint64_t>(end_ - buffer_.get());
  const size_t n = source_.read(buffer_.get(), capacity_);
  pos_ = buffer_.get();
  end_ = pos_ + n;
  if (n == 0) {
    at_end_ = true;
    peeked_ = false;
    if (!source_.error().empty()) {
      source_error_ = source_.error();
      fail(source_error_);
    }
    return false;
  }
  return true;
}

// A looked-at byte counts towards the column although it is not consumed. With a line start at 100
// and the cursor at 104, a looked-at byte is column 5; without one the column is 4, the last byte
// consumed.
void JsonReader::set_position(ReadFailure& f) const {
  f.positioned = true;
  // A looked-at newline is reported as column 0 of the line it begins, the same place as if it had
  // been consumed.
  if (peeked_ && pos_ < end_ && *pos_ == '\n') {
    f.line = line_ + 1;
    f.column = 0;
    return;
  }
  f.line = line_;
  f.column = offset() + (peeked_ && pos_ < end_ ? 1 : 0) - line_start_;
}

// Returns false in either case, so callers can write `return fail(...)`. The position is taken at
// once, which means that bytes eaten before the call move it.
bool JsonReader::fail(std::string message) {
  if (failed_) return false;
  failed_ = true;
  failure_.message = std::move(message);
  set_position(failure_);
  return false;
}

// For an error whose place is settled later, by the close of the enclosing container or by
// position_failure; until then the failure holds a message alone.
bool JsonReader::fail_unpositioned(std::string message) {
  if (failed_) return false;
  failed_ = true;
  failure_.message = std::move(message);
  failure_.positioned = false;
  return false;
}

// Places a failure that no closing container has placed; one with a position keeps it.
void JsonReader::position_failure() {
  if (failed_ && !failure_.positioned) set_position(failure_);
}

// Returns the next byte that is not a blank and leaves it unconsumed, or -1 at the end of the
// input or on a source error. Newlines go through here one at a time because each has to be
// counted.
int JsonReader::skip_to_token() {
  for (;;) {
    if (pos_ == end_ && !refill()) return -1;
    // Indentation: blanks eight at a time (a local cursor, which the byte reads
    // cannot alias).
    const char* p = pos_;
    const char* const end = end_;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t other = word ^ 0x2020202020202020ull;
      if (other != 0) {
        // Three spaces and then a quote leave the low three bytes of `other` zero; its lowest set
        // bit is number 25, and 25 / 8 moves the cursor by 3.
        p += __builtin_ctzll(other) / 8;  // little-endian: the first byte is the lowest
        break;
      }
      p += 8;
    }
    pos_ = const_cast<char*>(p);
    // The blanks reached the end of the buffer; the next pass refills and goes on.
    if (pos_ == end_) continue;
    const char c = *pos_;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
      continue;
    }
    if (c == '\n') {
      ++pos_;
      ++line_;
      // Taken after the newline is consumed, so it is the offset of the new line's first byte.
      line_start_ = offset();
      continue;
    }
    peeked_ = true;
    return static_cast<unsigned char>(c);
  }
}

// ---------------------------------------------------------------- scalars

bool JsonReader::parse_ident(const char* rest) {
  // The first letter is already eaten, and the byte after the word is not looked at: "nullx"
  // passes here and fails on the x at the next token.
  for (; *rest; ++rest) {
    const int c = next_raw();
    if (c < 0) return fail_eof_value();
    if (c != *rest) return fail("expected ident");
  }
  return true;
}

// Names the value that stands in the wrong place; `true` where a u64 is wanted gives "invalid
// type: boolean `true`, expected u64". Scalars are read to their end first, so a malformed one is
// reported for its own syntax error instead. Lists and objects are named without being entered.
// The result is false on every path.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  const int c = peek_raw();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
    case 'f':
      eat();
      if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
      found = c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    case '"': {
      eat();
      std::string text;
      if (!read_string_body(text)) return false;
      found = found_string(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber n;
        if (!parse_number(n)) return false;
        if (n.kind == JsonNumber::Kind::Float) {
          found = found_float(n.f);
        } else {
          found = "integer `" + (n.kind == JsonNumber::Kind::Unsigned ? std::to_string(n.u) : std::to_string(n.i)) + "`";
        }
        break;
      }
      return fail("expected value");
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(std::move(message));
}

// `out` is cleared once the opening quote is seen, so a value of another type leaves it as it was,
// while a failure inside the string leaves the part read so far.
bool JsonReader::read_string(std::string& out, std::string_view expected) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c != '"') return fail_invalid_type(expected);
  eat();
  out.clear();
  return read_string_body(out);
}

// Starts after the opening quote and loops over runs of plain bytes, each ended by a quote, a
// backslash, a control character or the end of the buffer. Runs are appended to `out` and escapes
// decoded into it. The UTF-8 check waits for the closing quote, because a sequence may be split
// between two fills. With `keep` false, `out` is a scratch window that is checked and cut as it
// grows.
bool JsonReader::scan_string_body(std::string& out, bool keep) {
  unsigned char high = 0;  // OR of the bytes, to skip the UTF-8 check for ASCII
  bool invalid = false;    // a dropped part of a skipped string was not UTF-8
  for (;;) {
    // Overwriting the buffer here loses nothing, as the run before was already appended to `out`.
    if (pos_ == end_ && !refill()) {
      if (failed_) return false;
      return fail("EOF while parsing a string");
    }
    // A run of plain bytes, eight at a time while they last.
    const char* run = pos_;
    const char* p = run;
    const char* const end = end_;
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    uint64_t highs = 0;
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      // A high bit for each zero byte of quote / backslash and each byte below
      // 0x20; above the first such byte the marks may be wrong, below it never.
      const uint64_t stop = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                             ((w - kOnes * 0x20) & ~w)) & kHighs;
      if (stop != 0) {
        // The number of plain bytes before the first stop; the lowest mark is the one that can be
        // relied on.
        const int n = __builtin_ctzll(stop) / 8;
        // With n = 3 the shift by 40 keeps the three low bytes and pushes out the stop byte and
        // all after it. n = 0 is left out because a shift by 64 is undefined.
        if (n > 0) highs |= w << (64 - 8 * n);  // the bytes before the stop
        p += n;
        break;
      }
      highs |= w;
      p += 8;
    }
    if (highs & kHighs) high |= 0x80;
    // Takes the last bytes when fewer than eight remain, and ends at once when the loop above has
    // found a stop.
    while (p < end) {
      const auto b = static_cast<unsigned char>(*p);
      if (b == '"' || b == '\\' || b < 0x20) break;
      high |= b;
      ++p;
    }
    pos_ = const_cast<char*>(p);
    out.append(run, static_cast<size_t>(p - run));
    if (!keep && out.size() >= kSkipWindow) {
      // Check and drop all but a sequence that may continue in the next bytes; the
      // failure waits for the closing quote, where a held string reports it.
      size_t cut = out.size();
      // Looks for the last byte that is not a UTF-8 continuation byte and cuts before it. If the
      // window ends in E2 82, two bytes of a longer sequence, back = 2 finds E2 and both stay for
      // the next part. Four continuation bytes in a row cannot be valid, so then the cut stays at
      // the end and the check fails.
      for (size_t back = 1; back <= 4; ++back) {
        if ((static_cast<unsigned char>(out[out.size() - back]) & 0xC0) != 0x80) {
          cut = out.size() - back;
          break;
        }
      }
      // `high` is not reset after a cut, so once a byte above ASCII or an escape was seen, the
      // later windows are checked as well.
      if ((high & 0x80) && !is_valid_utf8(std::string_view(out).substr(0, cut))) invalid = true;
      out.erase(0, cut);
    }
    if (pos_ == end_) continue;
    // The byte is consumed and no longer looked at; clearing peeked_ keeps it from being counted
    // twice in the column.
    const auto b = static_cast<unsigned char>(*pos_++);
    peeked_ = false;
    if (b == '"') {
      if ((high & 0x80) && (invalid || !is_valid_utf8(out))) return fail("invalid unicode code point");
      return true;
    }
    if (b == '\\') {
      if (!parse_escape(out)) return false;
      high |= 0x80;  // escapes can make surrogate-free but non-ASCII text; check it all
      continue;
    }
    // A raw control character.
    if (b == '\n') {
      // Counted before failing, so the error stands at column 0 of the next line, as in
      // set_position.
      ++line_;
      line_start_ = offset();
    }
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Takes exactly four digits of either case: 00e9 gives 0xE9. On failure `out` holds a partial
// value.
bool JsonReader::hex_escape(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = next_raw();
    if (c < 0) {
      if (failed_) return false;
      return fail("EOF while parsing a string");
    }
    const int h = hex_value(c);
    if (h < 0) return fail("invalid escape");
    out = out * 16 + static_cast<uint32_t>(h);
  }
  return true;
}

bool JsonReader::parse_escape(std::string& out) {
  const int c = next_raw();
  if (c < 0) {
    if (failed_) return false;
    return fail("EOF while parsing a string");
  }
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail("invalid escape");
  }
  uint32_t first = 0;
  if (!hex_escape(first)) return false;
  // A low surrogate cannot come first; with these refused, the next test lets through just the
  // code points outside the surrogate range.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    // A wrong byte is eaten before the failure, so the position includes it.
    const int n = peek_raw();
    if (n < 0) {
      if (failed_) return false;
      return fail("EOF while parsing a string");
    }
    eat();
    if (n != expected) return fail("unexpected end of hex escape");
  }
  uint32_t second = 0;
  if (!hex_escape(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail("lone leading surrogate in hex escape");
  // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

bool JsonReader::read_bool(bool& out) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c == 't' || c == 'f') {
    eat();
    if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
    out = c == 't';
    return true;
  }
  return fail_invalid_type("a boolean");
}

bool JsonReader::read_null(std::string_view expected) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c == 'n') {
    eat();
    return parse_ident("ull");
  }
  return fail_invalid_type(expected);
}

// Integers of up to 19 digits, and numbers with a fraction and no exponent of up
// to 40 digits: in range for a double and never rounded to zero or infinity, so
// the parse of the text as it stands gives the value the general path gives.
bool JsonReader::parse_short_number(JsonNumber& out) {
  // Works on a local cursor and moves pos_ at success alone. False is no failure: nothing was
  // consumed or reported, and parse_number starts again at the same byte, which also leaves the
  // wording of syntax errors to it.
  char* p = pos_;
  const bool negative = p != end_ && *p == '-';
  if (negative) ++p;
  const char* digits = p;
  if (p == end_ || !is_digit(*p)) return false;
  // A leading zero stands alone, so in "01" the 1 is found by the end test below and the general
  // path reports the number.
  if (*p == '0') {
    ++p;
  } else {
    while (p != end_ && is_digit(*p)) ++p;
  }
  const char* int_end = p;
  bool fraction = false;
  if (p != end_ && *p == '.') {
    ++p;
    const char* first = p;
    while (p != end_ && is_digit(*p)) ++p;
    if (p == first) return false;
    fraction = true;
  }
  // The number must end inside the buffer, at a byte that cannot continue it.
  if (p == end_ || is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E') return false;
  if (!fraction) {
    // Nineteen digits cannot overflow: 9999999999999999999 is below 2^64.
    if (int_end - digits > 19) return false;
    uint64_t magnitude = 0;
    for (const char* d = digits; d != int_end; ++d) magnitude = magnitude * 10 + static_cast<uint64_t>(*d - '0');
    if (!negative) {
      out.kind = JsonNumber::Kind::Unsigned;
      out.u = magnitude;
    } else {
      // A negative number goes down to -2^63. That value is set directly, because its magnitude
      // does not fit an int64_t that could then be negated.
      if (magnitude > (uint64_t{1} << 63)) return false;
      out.kind = JsonNumber::Kind::Signed;
      out.i = magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
  } else {
    if (p - digits > 41) return false;
    double value = 0;
    if (std::from_chars(digits, p, value).ec != std::errc{}) return false;
    out.kind = JsonNumber::Kind::Float;
    // The digits were parsed without the minus, and negating afterwards keeps the sign of -0.0.
    out.f = negative ? -value : value;
  }
  // As the general path leaves it: looking at the byte after the number.
  pos_ = p;
  peeked_ = true;
  return true;
}

// At the looked-at '-' or digit. Follows the JSON grammar; long mantissas keep
// their first kMaxDigits significant digits and a sticky digit for the rest.
bool JsonReader::parse_number(JsonNumber& out) {
  // Numbers that touch the end of the buffer, have an exponent or are too long come through to the
  // byte-wise code below, which may refill between digits.
  if (parse_short_number(out)) return true;
  bool negative = false;
  if (peek_raw() == '-') {
    eat();
    negative = true;
  }
  int c = next_raw();
  if (c < 0) return failed_ ? false : fail_eof_value();
  // One place beyond kMaxDigits is used by the sticky digit.
  char digits[kMaxDigits + 2];
  size_t count = 0;          // significant digits kept
  int64_t point = 0;         // decimal exponent of the point after the kept digits
  bool sticky = false;       // a dropped digit was not zero
  bool integer_fits = true;  // all digits so far fit `magnitude`
  uint64_t magnitude = 0;
  auto take_digit = [&](int d, bool before_point) {
    // After an overflow `magnitude` is meaningless and no longer touched; the kept digits then
    // give the value as a float, so 18446744073709551616 becomes Float.
    if (integer_fits && before_point) {
      if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
          __builtin_add_overflow(magnitude, static_cast<uint64_t>(d - '0'), &magnitude)) {
        integer_fits = false;
      }
    }
    // Leading zeros are not kept, but after the point each moves the exponent. 0.0012 ends with
    // the digits 12 and point = -4, that is 12 * 10^-4.
    if (count == 0 && d == '0') {
      if (!before_point) --point;
      return;
    }
    if (count < kMaxDigits) {
      digits[count++] = static_cast<char>(d);
      if (!before_point) --point;
    } else {
      // A dropped digit before the point still makes the number ten times larger, hence the step
      // of `point`; one after the point changes nothing but `sticky`.
      if (d != '0') sticky = true;
      if (before_point) ++point;
    }
  };
  if (c == '0') {
    take_digit(c, true);
    const int n = peek_raw();
    if (is_digit(n)) return fail("invalid number");
  } else if (c >= '1' && c <= '9') {
    take_digit(c, true);
    for (;;) {
      const int n = peek_raw();
      if (!is_digit(n)) break;
      eat();
      take_digit(n, true);
    }
  } else {
    return fail("invalid number");
  }
  bool is_float = false;
  int64_t exponent = 0;
  int n = peek_raw();
  if (n == '.') {
    eat();
    is_float = true;
    bool any = false;
    for (;;) {
      n = peek_raw();
      if (!is_digit(n)) break;
      eat();
      any = true;
      take_digit(n, false);
    }
    if (!any) {
      // "1." at the end of the input is reported as cut off, "1.x" as an invalid number.
      if (n < 0) return failed_ ? false : fail_eof_value();
      return fail("invalid number");
    }
  }
  if (n == 'e' || n == 'E') {
    eat();
    is_float = true;
    bool negative_exponent = false;
    n = peek_raw();
    if (n == '+' || n == '-') {
      negative_exponent = n == '-';
      eat();
    }
    c = next_raw();
    if (c < 0) return failed_ ? false : fail_eof_value();
    if (!is_digit(c)) return fail("invalid number");
    exponent = c - '0';
    for (;;) {
      n = peek_raw();
      if (!is_digit(n)) break;
      eat();
      // Past the cap further digits are consumed but not added, so the product cannot overflow and
      // the cursor still ends behind the number.
      if (exponent < kExponentCap) exponent = exponent * 10 + (n - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  // The plain end of the input may follow a number, but after a source error the digits read so
  // far must not pass for a complete one.
  if (n < 0 && failed_) return false;
  if (!is_float && integer_fits) {
    if (!negative) {
      out.kind = JsonNumber::Kind::Unsigned;
      out.u = magnitude;
      return true;
    }
    if (magnitude <= (uint64_t{1} << 63)) {
      out.kind = JsonNumber::Kind::Signed;
      out.i = magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
      return true;
    }
  }
  out.kind = JsonNumber::Kind::Float;
  // All digits were zero, so the exponent has no effect: 0e999 is 0 and not out of range.
  if (count == 0) {
    out.f = negative ? -0.0 : 0.0;
    return true;
  }
  // The extra 1 goes one place below the last kept digit, and lowering `point` keeps the weight of
  // the others. It tips a value that would otherwise look like an exact tie to the right side.
  if (sticky) digits[count++] = '1', --point;
  // value = 0.d1d2...dk * 10^(k + point + exponent)
  const int64_t scale = static_cast<int64_t>(count) + point + exponent;
  // 12.5e3 has the digits 125, point = -1 and exponent = 3, so scale is 5 and the text is 0.125e5.
  // Beyond 400 either way the result is certain, as doubles end near 1e308 and 5e-324.
  if (scale > 400) return fail("number out of range");
  if (scale < -400) {
    out.f = negative ? -0.0 : 0.0;
    return true;
  }
  char text[kMaxDigits + 40];
  size_t len = 0;
  text[len++] = '0';
  text[len++] = '.';
  std::memcpy(text + len, digits, count);
  len += count;
  text[len++] = 'e';
  len = static_cast<size_t>(std::to_chars(text + len, text + sizeof text, scale).ptr - text);
  double value = 0;
  auto r = std::from_chars(text, text + len, value);
  // from_chars reports too large and too small alike, and the sign of `scale` tells them apart: a
  // tiny value becomes zero and keeps its sign below.
  if (r.ec == std::errc::result_out_of_range) {
    if (scale > 0) return fail("number out of range");
    value = 0;
  } else if (value > 1.7976931348623157e308) {
    return fail("number out of range");
  }
  out.f = negative ? -value : value;
  return true;
}

bool JsonReader::read_number(JsonNumber& out, std::string_view expected) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c != '-' && !is_digit(c)) return fail_invalid_type(expected);
  return parse_number(out);
}

namespace {

std::string integer_text(const JsonNumber& n) {
  return "integer `" + (n.kind == JsonNumber::Kind::Unsigned ? std::to_string(n.u) : std::to_string(n.i)) + "`";
}

}  // namespace

// A fraction or exponent makes the kind Float, so 1.0 and 1e3 are refused as the wrong type, and
// so is an integer of 2^64 or more. `out` is written on success alone, as in the other integer
// reads.
bool JsonReader::read_u64(uint64_t& out) {
  JsonNumber n;
  if (!read_number(n, "u64")) return false;
  if (n.kind == JsonNumber::Kind::Float) return fail("invalid type: " + found_float(n.f) + ", expected u64");
  if (n.kind == JsonNumber::Kind::Signed) return fail("invalid value: " + integer_text(n) + ", expected u64");
  out = n.u;
  return true;
}

bool JsonReader::read_u32(uint32_t& out) {
  JsonNumber n;
  if (!read_number(n, "u32")) return false;
  if (n.kind == JsonNumber::Kind::Float) return fail("invalid type: " + found_float(n.f) + ", expected u32");
  if (n.kind == JsonNumber::Kind::Signed || n.u > UINT32_MAX)
    return fail("invalid value: " + integer_text(n) + ", expected u32");
  out = static_cast<uint32_t>(n.u);
  return true;
}

bool JsonReader::read_i64(int64_t& out) {
  JsonNumber n;
  if (!read_number(n, "i64")) return false;
  if (n.kind == JsonNumber::Kind::Float) return fail("invalid type: " + found_float(n.f) + ", expected i64");
  // Signed values come from parse_number already within int64_t, so the upper bound of Unsigned is
  // the one left to test.
  if (n.kind == JsonNumber::Kind::Unsigned && n.u > static_cast<uint64_t>(INT64_MAX))
    return fail("invalid value: " + integer_text(n) + ", expected i64");
  out = n.kind == JsonNumber::Kind::Unsigned ? static_cast<int64_t>(n.u) : n.i;
  return true;
}

bool JsonReader::read_i32(int32_t& out) {
  JsonNumber n;
  if (!read_number(n, "i32")) return false;
  if (n.kind == JsonNumber::Kind::Float) return fail("invalid type: " + found_float(n.f) + ", expected i32");
  // Signed is used for numbers with a minus, which are at most 0, so the lower bound is enough
  // there.
  const bool fits = n.kind == JsonNumber::Kind::Unsigned ? n.u <= static_cast<uint64_t>(INT32_MAX)
                                                          : n.i >= INT32_MIN;
  if (!fits) return fail("invalid value: " + integer_text(n) + ", expected i32");
  out = n.kind == JsonNumber::Kind::Unsigned ? static_cast<int32_t>(n.u) : static_cast<int32_t>(n.i);
  return true;
}

bool JsonReader::read_f64(double& out) {
  JsonNumber n;
  if (!read_number(n, "f64")) return false;
  switch (n.kind) {
    // Integers are accepted and rounded to the nearest double: 9007199254740993 becomes
    // 9007199254740992.
    case JsonNumber::Kind::Unsigned: out = static_cast<double>(n.u); break;
    case JsonNumber::Kind::Signed: out = static_cast<double>(n.i); break;
    case JsonNumber::Kind::Float: out = n.f; break;
  }
  return true;
}

// ---------------------------------------------------------------- containers

bool JsonReader::enter() {
  // The depth counts down here and up again in close_object and close_array. A start value of n
  // allows n - 1 open containers, and a failure leaves the bracket uneaten, so the error stands on
  // it.
  if (--remaining_depth_ == 0) return fail("recursion limit exceeded");
  eat();
  return true;
}

// Accepts a record as an object or as an array and reports which in `shape`, since the caller has
// to step through and close the two differently.
bool JsonReader::open_record(std::string_view name, RecordShape& shape) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c == '{') {
    shape = RecordShape::Object;
  } else if (c == '[') {
    shape = RecordShape::Array;
  } else {
    return fail_invalid_type(name);
  }
  return enter();
}

bool JsonReader::open_object(std::string_view expected) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c != '{') return fail_invalid_type(expected);
  return enter();
}

bool JsonReader::open_array(std::string_view expected) {
  const int c = peek_token();
  if (c < 0) return fail_eof_value();
  if (c != '[') return fail_invalid_type(expected);
  return enter();
}

// Set `first` to true before the first call, then call once before each member; it takes the comma
// and the key, and expect_colon comes next. At the end `done` is set and the brace is left for
// close_object to eat.
bool JsonReader::next_key(bool& first, bool& done, std::string& key) {
  int c = peek_token();
  done = false;
  if (c == '}') {
    done = true;
    return true;
  }
  if (c < 0) return failed_ ? false : fail("EOF while parsing an object");
  if (!first) {
    if (c != ',') return fail("expected `,` or `}`");
    eat();
    c = peek_token();
  }
  first = false;
  if (c == '"') {
    eat();
    key.clear();
    return read_string_body(key);
  }
  // An empty object has returned above, so a brace here follows a comma.
  if (c == '}') return fail("trailing comma");
  if (c < 0) return failed_ ? false : fail_eof_value();
  return fail("key must be a string");
}

bool JsonReader::expect_colon() {
  const int c = peek_token();
  if (c == ':') {
    eat();
    return true;
  }
  if (c < 0) return failed_ ? false : fail("EOF while parsing an object");
  return fail("expected `:`");
}

// The list form of next_key: it leaves the first byte of the element looked at, or sets `done` and
// leaves the bracket for close_array.
bool JsonReader::next_element(bool& first, bool& done) {
  int c = peek_token();
  done = false;
  if (c == ']') {
    done = true;
    return true;
  }
  if (c < 0) return failed_ ? false : fail("EOF while parsing a list");
  if (!first) {
    if (c != ',') return fail("expected `,` or `]`");
    eat();
    c = peek_token();
  }
  first = false;
  if (c == ']') return fail("trailing comma");
  if (c < 0) return failed_ ? false : fail_eof_value();
  return true;
}

bool JsonReader::end_check_object(bool) {
  const int c = peek_token();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail("trailing comma");
  if (c < 0) return failed_ ? false : fail("EOF while parsing an object");
  return fail("trailing characters");
}

bool JsonReader::end_check_array(bool) {
  const int c = peek_token();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    // Looks past the comma to choose the message: "[1,]" has a trailing comma, while an array with
    // more elements than the caller read has trailing characters.
    eat();
    const int n = peek_token();
    return fail(n == ']' ? "trailing comma" : "trailing characters");
  }
  if (c < 0) return failed_ ? false : fail("EOF while parsing a list");
  return fail("trailing characters");
}

// Has to be called for a failed body too. The depth is restored in both cases; a failure that
// already has a position is passed on unchanged.
bool JsonReader::close_object(bool body_ok) {
  ++remaining_depth_;
  if (body_ok) return end_check_object(true);
  if (!failure_.positioned) {
    // The closing check runs as after success; its own failure is not reported.
    const int c = peek_token();
    if (c == '}') eat();
    set_position(failure_);
  }
  return false;
}

bool JsonReader::close_array(bool body_ok) {
  ++remaining_depth_;
  if (body_ok) return end_check_array(true);
  // Eats what end_check_array would eat, so the late position is the one that check would have
  // reached.
  if (!failure_.positioned) {
    int c = peek_token();
    if (c == ']') {
      eat();
    } else if (c == ',') {
      eat();
      peek_token();
    }
    set_position(failure_);
  }
  return false;
}

// Blanks may follow the document. A source error also shows as a negative byte, so failed_ decides
// whether this is a clean end.
bool JsonReader::read_end() {
  const int c = peek_token();
  if (c < 0) return !failed_;
  return fail("trailing characters");
}

// Iterative: one bit per open container (1 = object) instead of the call stack.
bool JsonReader::skip_value() {
  // For [1,{"a":2}] the array is pushed, 1 is skipped, the comma leads to the object and its key,
  // 2 is skipped, and the two closing brackets bring depth back to 0. Nesting costs one bit per
  // level here and does not count against remaining_depth_.
  std::vector<uint64_t> kinds;
  uint64_t depth = 0;
  auto push = [&](bool object) {
    if (depth / 64 >= kinds.size()) kinds.push_back(0);
    const uint64_t bit = uint64_t{1} << (depth % 64);
    // Words are reused after a container closes, so an array has to clear the bit an earlier
    // object may have left.
    kinds[depth / 64] = object ? (kinds[depth / 64] | bit) : (kinds[depth / 64] & ~bit);
    ++depth;
  };
  auto top_is_object = [&] { return (kinds[(depth - 1) / 64] >> ((depth - 1) % 64)) & 1; };
  // One value; then, while containers are open, the separator or closing bracket.
  for (;;) {
    // A value begins here.
    int c = peek_token();
    if (c < 0) return failed_ ? false : fail_eof_value();
    bool opened = false;
    switch (c) {
      case '{':
      case '[': {
        eat();
        const bool object = c == '{';
        push(object);
        opened = true;
        const int n = peek_token();
        // An empty container is a finished value at once, and control goes on to the separator
        // loop as after a scalar.
        if (n == (object ? '}' : ']')) {
          eat();
          --depth;
          opened = false;
        } else if (n < 0) {
          return failed_ ? false : fail(object ? "EOF while parsing an object" : "EOF while parsing a list");
        } else if (object) {
          // The first key and its colon are skipped here, so that the next pass starts at a value
          // for objects and lists alike.
          if (n != '"') return fail("key must be a string");
          eat();
          if (!skip_string_body() || !expect_colon()) return false;
        }
        break;
      }
      case '"':
        eat();
        if (!skip_string_body()) return false;
        break;
      case 'n':
      case 't':
      case 'f':
        eat();
        if (!parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse")) return false;
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail("expected value");
        JsonNumber n;
        // A skipped number is parsed in full, so one out of range fails here as well.
        if (!parse_number(n)) return false;
      }
    }
    if (opened) continue;
    // After a value: close containers or move to the next member / element.
    for (;;) {
      // The outermost value is complete; what follows it is left to the caller.
      if (depth == 0) return true;
      const bool object = top_is_object();
      c = peek_token();
      if (c < 0) return failed_ ? false : fail(object ? "EOF while parsing an object" : "EOF while parsing a list");
      if (c == (object ? '}' : ']')) {
        eat();
        --depth;
        // The closed container was itself a value of the one around it, so the same question is
        // asked again one level up.
        continue;
      }
      if (c != ',') return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
      eat();
      c = peek_token();
      if (c == (object ? '}' : ']')) return fail("trailing comma");
      if (object) {
        // A list needs no such test: the next pass begins with one.
        if (c < 0) return failed_ ? false : fail_eof_value();
        if (c != '"') return fail("key must be a string");
        eat();
        if (!skip_string_body() || !expect_colon()) return false;
      }
      break;
    }
  }
}

}  // namespace kyv::dump
