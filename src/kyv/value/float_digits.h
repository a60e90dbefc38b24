// The shortest decimal digits of a double, the common ground of the float texts (the
// debug text and the plain text of toString lay them out differently).
#pragma once

#include <cstddef>
#include <string_view>

namespace kyv {

// The shortest digits that read back as the same double, without a point, and the
// decimal exponent of the first digit: 1.5e16 gives "15" and 16, 0.001 gives "1" and -3.
// Meant for a finite, non-zero magnitude.
struct ShortestDigits {
  char digits[24];
  size_t count = 0;
  int exponent = 0;
  std::string_view text() const { return std::string_view(digits, count); }
};

ShortestDigits shortest_digits(double magnitude);

}  // namespace kyv
