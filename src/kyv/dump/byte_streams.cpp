/*
 * Moves bytes between memory and file descriptors for the dump's sinks and sources, retrying calls
 * that a signal interrupted and keeping the system's error text otherwise.
 */
#include "kyv/dump/byte_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kyv::dump {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU variant returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  std::string out = text ? text : "unknown error";
  out += " (os error " + std::to_string(error_number) + ")";
  return out;
}

bool FdSink::write(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = os_error_text(errno);
      return false;
    }
    if (n == 0) {
      // Zero bytes written sets no errno, so this case needs its own text, and retrying could loop
      // forever.
      error_ = "failed to write whole buffer";
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

size_t FdSource::read(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    // The returned 0 also means end of input; only the error text tells the two apart.
    error_ = os_error_text(errno);
    return 0;
  }
}

size_t StringSource::read(char* buffer, size_t capacity) {
  size_t n = text_.size();
  if (n > capacity) n = capacity;
  if (n > chunk_) n = chunk_;
  // Once the text is used up, n is 0, which signals the end.
  std::memcpy(buffer, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

}  // namespace kyv::dump
