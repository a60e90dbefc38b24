// The dump's text of a finite float: the shortest digits that read back to the
// same value, positional for decimal exponents -5 to 15 (always with a point:
// 100.0, 0.00001), exponent form beyond (1e+16, 1e-6, 1.5e+300); -0.0 keeps its sign.
#pragma once

#include <cstddef>
#include <string>

namespace kyv::dump {

// Longest text append_json_float can produce.
inline constexpr size_t kMaxJsonFloatText = 32;

// Writes the text of `d` (finite) at `out`, returns its length.
size_t write_json_float(char* out, double d);
void append_json_float(std::string& out, double d);

}  // namespace kyv::dump
