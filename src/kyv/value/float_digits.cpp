/*
 * Splits the scientific text from std::to_chars at its 'e' into digits and exponent.
 */
#include "kyv/value/float_digits.h"

#include <charconv>

namespace kyv {

ShortestDigits shortest_digits(double magnitude) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  ShortestDigits s;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') s.digits[s.count++] = *p;
  }
  // Exponent text is e+NN or e-NN.
  int exp = 0;
  // std::from_chars accepts a minus but no plus, so "+16" is read from "16".
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  s.exponent = exp;
  return s;
}

}  // namespace kyv
