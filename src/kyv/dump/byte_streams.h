// The byte streams under the dump's JSON writer and reader: a sink that takes
// written bytes and a source that hands out bytes in chunks, each backed by a file
// descriptor or by memory (for tests). A failure keeps the operating system's text.
//
// Thread-safety: one stream belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kyv::dump {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`; false (with error() set) when the device fails.
  virtual bool write(const char* bytes, size_t size) = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Writes to an open file descriptor (not owned), retrying short writes.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(const char* bytes, size_t size) override;

 private:
  int fd_;
};

// Collects the bytes in memory.
class StringSink final : public ByteSink {
 public:
  bool write(const char* bytes, size_t size) override {
    text.append(bytes, size);
    return true;
  }
  std::string text;
};

// Counts the bytes and keeps none (the length of a document before writing it).
class CountingSink final : public ByteSink {
 public:
  bool write(const char*, size_t size) override {
    count += size;
    return true;
  }
  uint64_t count = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `capacity` bytes; 0 at the end of the input, or on failure with
  // error() set.
  virtual size_t read(char* buffer, size_t capacity) = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Reads from an open file descriptor (not owned).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  size_t read(char* buffer, size_t capacity) override;

 private:
  int fd_;
};

// Reads a text held by the caller; `chunk` limits each read (tests use 1 to cross
// every chunk boundary).
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view text, size_t chunk = SIZE_MAX) : text_(text), chunk_(chunk) {}
  size_t read(char* buffer, size_t capacity) override;

 private:
  std::string_view text_;
  size_t chunk_;
};

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace kyv::dump
