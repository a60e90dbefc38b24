// Writing code points as UTF-8.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

// Appends the UTF-8 bytes of code point `cp` to `out`.
// REQUIRES: cp <= 0x10FFFF (surrogates are written as they are; callers refuse them first).
void append_utf8(std::string& out, uint32_t cp);

}  // namespace kyv
