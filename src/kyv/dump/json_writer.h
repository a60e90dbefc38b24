// JsonWriter: the dump's streaming JSON writer. Objects and arrays with content
// put each member or element on its own line, indented by two blanks per open
// container; empty ones are "{}" and "[]"; nothing follows the last closing
// bracket. Strings escape '"', '\\' and the control characters (\b \t \n \f \r,
// others as \u00xx); every other byte is copied. Bytes go through a large buffer to
// the sink; after the sink fails, writing stops and failed() stays true.
//
// Callers pair every begin_* with its end_* and call key() before each member
// value and element() before each array element.
// Thread-safety: one writer belongs to one caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kyv/dump/byte_streams.h"

namespace kyv::dump {

class JsonWriter {
 public:
  explicit JsonWriter(ByteSink& sink, size_t buffer_size = size_t{1} << 20);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Starts a member of the innermost object: line break, indentation, "key": .
  void key(std::string_view name);
  // Starts an element of the innermost array.
  void element() { next_line(); }

  void string(std::string_view text);
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  // REQUIRES: `v` is finite.
  void floating(double v);
  void boolean(bool v) { raw(v ? std::string_view("true") : std::string_view("false")); }
  void null() { raw("null"); }

  // Hands the buffered bytes to the sink; false once the sink has failed.
  bool flush();
  bool failed() const { return failed_; }

 private:
  void open(char bracket);
  void close(char bracket);
  void next_line();
  void raw(std::string_view bytes);
  // Room for `n` more bytes (n no larger than the buffer); null after a failure.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - pos_) >= n) return pos_;
    return make_room(n);
  }
  char* make_room(size_t n);

  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  char* pos_;
  char* end_;
  size_t capacity_;
  bool failed_ = false;
  std::vector<uint8_t> has_content_;  // per open container
};

}  // namespace kyv::dump
