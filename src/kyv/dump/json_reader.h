// JsonReader: the dump's one-pass JSON reader over a byte source, with one byte of
// look-ahead, the failure messages of the dump format and their positions.
//
// Positions: a consumed line feed starts a new line (column 0); every other
// consumed byte adds one to the column; a byte looked at counts as consumed. A
// failure that has no position yet (a record's own check) takes the position
// reached after the enclosing container's closing check, as positioned_close does.
//
// Depth: every opened array or object takes one of 128 levels; opening the 128th
// fails with "recursion limit exceeded". skip_value checks well-formedness only,
// without recursion and without a depth limit.
//
// Every reading call returns false after recording the first failure; once failed,
// the reader must not be used for more than reading the error.
// Thread-safety: one reader belongs to one caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kyv/dump/byte_streams.h"

namespace kyv::dump {

struct ReadFailure {
  std::string message;
  bool positioned = false;
  uint64_t line = 0;
  uint64_t column = 0;
  // "<message> at line L column C"
  std::string text() const;
};

// A JSON number as read: unsigned when it is a non-negative integer below 2^64,
// signed when a negative integer from -2^63, else a float.
struct JsonNumber {
  enum class Kind : uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// A record read from '{' (members by name) or '[' (members by position).
enum class RecordShape : uint8_t { Object, Array };

class JsonReader {
 public:
  static constexpr int kDepthLimit = 128;

  explicit JsonReader(ByteSource& source, size_t buffer_size = size_t{1} << 20);
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  const ReadFailure& failure() const { return failure_; }

  // ---- Looking ahead.
  // Skips whitespace and looks at the next byte; -1 at the end of the input (or on
  // a read failure, which is then recorded).
  int peek_token() {
    // Usually the next byte is the token itself.
    if (pos_ != end_ && static_cast<unsigned char>(*pos_) > ' ') {
      peeked_ = true;
      return static_cast<unsigned char>(*pos_);
    }
    return skip_to_token();
  }
  void eat() {
    ++pos_;
    peeked_ = false;
  }

  // ---- Failures. All return false.
  // At the current position (the looked-at byte included).
  bool fail(std::string message);
  // Without a position yet.
  bool fail_unpositioned(std::string message);
  // "invalid type: <found>, expected <expected>" for the value that starts at the
  // looked-at byte: scalars are read first (the position is after them); a byte
  // that starts no value gives "expected value".
  bool fail_invalid_type(std::string_view expected);
  // The end of the input where a value must begin.
  bool fail_eof_value() { return fail("EOF while parsing a value"); }

  // ---- Scalars (each skips whitespace first; a value of another kind fails with
  // the invalid-type message naming `expected`).
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out);
  bool read_null(std::string_view expected = "unit");
  // Any number; the caller judges its kind.
  bool read_number(JsonNumber& out, std::string_view expected);
  bool read_u64(uint64_t& out);
  bool read_u32(uint32_t& out);
  bool read_i64(int64_t& out);
  bool read_i32(int32_t& out);
  bool read_f64(double& out);
  // After the looked-at '"' was eaten: the rest of the string.
  bool read_string_body(std::string& out) { return scan_string_body(out, true); }
  // The same checks as read_string_body, holding no more than a small window of
  // the text (skipped members may be of any size).
  bool skip_string_body() {
    std::string window;
    return scan_string_body(window, false);
  }

  // ---- Containers.
  // Opens the record at the looked-at byte ('{' or '['), taking a level of depth;
  // anything else fails with the invalid type and `name` ("struct GraphNode").
  bool open_record(std::string_view name, RecordShape& shape);
  // Opens an object / an array (property maps, lists); other kinds fail with the
  // invalid type naming `expected`.
  bool open_object(std::string_view expected);
  bool open_array(std::string_view expected);
  // Takes a level of depth for the looked-at bracket and eats it.
  bool enter();
  // Gives back the level of a container closed by the caller.
  void leave() { ++remaining_depth_; }
  // Object members: sets `done` at the closing brace (not eaten), else reads the
  // key and the colon after it. `first` is true before the first member.
  bool next_key(bool& first, bool& done, std::string& key);
  bool expect_colon();
  // Array elements: sets `done` at the closing bracket (not eaten), else leaves the
  // element's first byte looked at.
  bool next_element(bool& first, bool& done);
  // Closes the object or array opened last, giving back its level; when the body
  // failed (`body_ok` false), still runs the closing check and gives an unpositioned
  // failure the position reached after it.
  bool close_object(bool body_ok);
  bool close_array(bool body_ok);
  bool close_record(RecordShape shape, bool body_ok) {
    return shape == RecordShape::Object ? close_object(body_ok) : close_array(body_ok);
  }
  // Gives a failure without position the current position (after the looked-at byte).
  void position_failure();

  // Skips one whole value (well-formedness only, any depth).
  bool skip_value();
  // After the top-level value: only whitespace may follow.
  bool read_end();

 private:
  bool refill();
  // peek_token past whitespace.
  int skip_to_token();
  // parse_number for a plain number wholly in the buffer; false (nothing
  // consumed) leaves it to the general path.
  bool parse_short_number(JsonNumber& out);
  int peek_raw() {
    if (pos_ == end_ && !refill()) return -1;
    peeked_ = true;
    return static_cast<unsigned char>(*pos_);
  }
  // Consumes and returns the next byte; -1 at the end.
  int next_raw() {
    if (pos_ == end_ && !refill()) return -1;
    peeked_ = false;
    return static_cast<unsigned char>(*pos_++);
  }
  uint64_t offset() const { return base_ + static_cast<uint64_t>(pos_ - buffer_.get()); }
  void set_position(ReadFailure& f) const;
  // The string body into `out`; unless `keep`, the text already checked is dropped
  // as the string goes on.
  bool scan_string_body(std::string& out, bool keep);
  bool parse_ident(const char* rest);
  bool parse_number(JsonNumber& out);
  bool parse_escape(std::string& out);
  bool hex_escape(uint32_t& out);
  bool end_check_object(bool record);
  bool end_check_array(bool record);
  bool end_of_input_error() const { return !source_error_.empty(); }

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  char* pos_;
  char* end_;
  uint64_t base_ = 0;  // offset of buffer_[0] in the input
  bool peeked_ = false;
  bool at_end_ = false;
  uint64_t line_ = 1;
  uint64_t line_start_ = 0;  // offset just past the last consumed line feed
  int remaining_depth_ = kDepthLimit;
  std::string source_error_;
  ReadFailure failure_;
  bool failed_ = false;
};

// "string \"...\"" and the like: the found part of the invalid-type messages.
std::string found_string(std::string_view text);
std::string found_float(double d);

}  // namespace kyv::dump
