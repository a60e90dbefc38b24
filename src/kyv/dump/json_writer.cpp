/*
 * Turns begin, key, value and end calls into indented JSON text, built in one fixed buffer that
 * goes to the sink when a request no longer fits. Output passes through room(), directly or by way
 * of raw(), and pos_ moves on as bytes are put in place. The has_content_ stack holds one flag per
 * open container: its depth gives the indentation, its top flag tells whether a comma is due.
 * Bytes still buffered at the end reach the sink only through flush(), so the caller must make
 * that last call.
 */
#include "kyv/dump/json_writer.h"

#include <array>
#include <charconv>
#include <cstring>

#include "kyv/dump/json_float_text.h"

namespace kyv::dump {

namespace {

// 0: copied as is; else the letter of a short escape, or 'u' for \u00xx.
constexpr auto kEscapes = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  // These assignments must follow the loop, which has already marked 0x00 to 0x1f with 'u'.
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

constexpr size_t kIndentChunk = 64;
constexpr char kBlanks[kIndentChunk + 1] = "                                                                ";

}  // namespace

// The 256-byte floor lets the one-step paths ask for their whole text at once: a string of 254
// bytes plus two quotes needs 256, and the longest one-step key line needs 62 + 128 + 6 = 196.
JsonWriter::JsonWriter(ByteSink& sink, size_t buffer_size)
    : sink_(sink), buffer_(new char[buffer_size < 256 ? 256 : buffer_size]),
      capacity_(buffer_size < 256 ? 256 : buffer_size) {
  pos_ = buffer_.get();
  end_ = pos_ + capacity_;
}

// Makes room by emptying the buffer, never by growing it, so a pointer from an earlier room() call
// must not be written through afterwards.
char* JsonWriter::make_room(size_t n) {
  if (failed_) return nullptr;
  if (!flush()) return nullptr;
  (void)n;  // n never exceeds the buffer (callers split long runs)
  return pos_;
}

bool JsonWriter::flush() {
  if (failed_) return false;
  const size_t used = static_cast<size_t>(pos_ - buffer_.get());
  // The position goes back even if the sink then refuses the bytes, which are dropped. Later
  // output may still land in the buffer, but the check above keeps it from the sink.
  pos_ = buffer_.get();
  if (used > 0 && !sink_.write(buffer_.get(), used)) failed_ = true;
  return !failed_;
}

void JsonWriter::raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // room() cannot give more than the buffer holds, so a long run is cut: with a capacity of 256,
    // 600 bytes go as 256, 256 and 88.
    const size_t n = bytes.size() < capacity_ ? bytes.size() : capacity_;
    char* p = room(n);
    if (!p) return;
    std::memcpy(p, bytes.data(), n);
    pos_ = p + n;
    bytes.remove_prefix(n);
  }
}

void JsonWriter::open(char bracket) {
  // The container is counted even after a failure, so every close finds its open.
  has_content_.push_back(0);
  char* p = room(1);
  if (!p) return;
  *p = bracket;
  pos_ = p + 1;
}

void JsonWriter::close(char bracket) {
  const bool had = has_content_.back() != 0;
  // Popping before the indent is computed lines the bracket up with the line that opened the
  // container: closing at depth 2 leaves one entry and indents by 2.
  has_content_.pop_back();
  if (had) {
    size_t indent = has_content_.size() * 2;
    char* p = room(1 + (indent < kIndentChunk ? indent : 0));
    if (!p) return;
    *p++ = '\n';
    if (indent < kIndentChunk) {
      std::memcpy(p, kBlanks, indent);
      pos_ = p + indent;
    } else {
      // The line feed must be counted in before raw() runs, because raw() writes from pos_.
      pos_ = p;
      for (; indent > 0; indent -= indent < kIndentChunk ? indent : kIndentChunk)
        raw(std::string_view(kBlanks, indent < kIndentChunk ? indent : kIndentChunk));
    }
  }
  char* p = room(1);
  if (!p) return;
  *p = bracket;
  pos_ = p + 1;
}

void JsonWriter::next_line() {
  uint8_t& had = has_content_.back();
  size_t indent = has_content_.size() * 2;
  // Bytes before the indentation: 2 for comma and line feed, 1 for the first entry. This has to be
  // read before the flag is set below.
  const size_t head = (had ? 1 : 0) + 1;
  had = 1;
  if (indent < kIndentChunk) {
    char* p = room(head + indent);
    if (!p) return;
    if (head == 2) *p++ = ',';
    *p++ = '\n';
    std::memcpy(p, kBlanks, indent);
    pos_ = p + indent;
    return;
  }
  raw(head == 2 ? std::string_view(",\n") : std::string_view("\n"));
  for (; indent > 0; indent -= indent < kIndentChunk ? indent : kIndentChunk)
    raw(std::string_view(kBlanks, indent < kIndentChunk ? indent : kIndentChunk));
}

void JsonWriter::key(std::string_view name) {
  // The usual member line in one step: separator, indentation, a key without
  // escapes, ": ".
  const size_t indent = has_content_.size() * 2;
  if (indent < kIndentChunk && name.size() <= 128) {
    size_t i = 0;
    while (i < name.size() && kEscapes[static_cast<unsigned char>(name[i])] == 0) ++i;
    if (i == name.size()) {
      uint8_t& had = has_content_.back();
      // The 6 covers comma, line feed, opening quote, closing quote, colon and blank; a first
      // member leaves one of them unused.
      char* p = room(indent + name.size() + 6);
      if (!p) return;
      if (had) *p++ = ',';
      had = 1;
      *p++ = '\n';
      std::memcpy(p, kBlanks, indent);
      p += indent;
      *p++ = '"';
      std::memcpy(p, name.data(), name.size());
      p += name.size();
      std::memcpy(p, "\": ", 3);
      pos_ = p + 3;
      return;
    }
  }
  // The attempt above has neither moved past any bytes nor set the flag, so next_line() still
  // decides on the comma correctly.
  next_line();
  string(name);
  raw(": ");
}

void JsonWriter::string(std::string_view text) {
  // Short texts without escapes take one copy; the rest go run by run.
  if (text.size() + 2 <= 256) {
    char* p = room(text.size() + 2);
    if (!p) return;
    size_t i = 0;
    while (i < text.size() && kEscapes[static_cast<unsigned char>(text[i])] == 0) ++i;
    if (i == text.size()) {
      *p++ = '"';
      std::memcpy(p, text.data(), text.size());
      p += text.size();
      *p++ = '"';
      pos_ = p;
      return;
    }
  }
  raw("\"");
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char e = kEscapes[static_cast<unsigned char>(text[i])];
    if (e == 0) continue;
    // Copies the run before the escape. For a"b this sends a, then the escaped quote, and the call
    // after the loop sends b.
    raw(text.substr(start, i - start));
    start = i + 1;
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(text[i]);
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      raw(std::string_view(escape, 6));
    } else {
      const char escape[2] = {'\\', e};
      raw(std::string_view(escape, 2));
    }
  }
  raw(text.substr(start));
  raw("\"");
}

void JsonWriter::integer(int64_t v) {
  char* p = room(24);
  if (!p) return;
  // The longest 64-bit values take 20 characters, so 24 always suffice and the error code of
  // to_chars needs no check.
  pos_ = std::to_chars(p, p + 24, v).ptr;
}

void JsonWriter::unsigned_integer(uint64_t v) {
  char* p = room(24);
  if (!p) return;
  pos_ = std::to_chars(p, p + 24, v).ptr;
}

void JsonWriter::floating(double v) {
  char* p = room(kMaxJsonFloatText);
  if (!p) return;
  pos_ = p + write_json_float(p, v);
}

}  // namespace kyv::dump
