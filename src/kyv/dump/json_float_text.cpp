/*
 * Lays out the shortest digits of a double as JSON text, choosing between three positional layouts
 * and an exponent form by the decimal exponent of the first digit; append_json_float does so
 * through a stack buffer of kMaxJsonFloatText bytes.
 */
#include "kyv/dump/json_float_text.h"

#include <cmath>
#include <cstring>

#include "kyv/value/float_digits.h"

namespace kyv::dump {

size_t write_json_float(char* out, double d) {
  char* p = out;
  if (std::signbit(d)) *p++ = '-';
  const double magnitude = std::fabs(d);
  if (magnitude == 0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<size_t>(p + 3 - out);
  }
  const ShortestDigits s = shortest_digits(magnitude);
  const int k = static_cast<int>(s.count);
  const int e = s.exponent;
  if (e >= -5 && e <= 15) {
    // 0.00123 has the digits 123 and e = -3, so two zeros go between the point and the digits.
    if (e < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -e - 1; ++i) *p++ = '0';
      std::memcpy(p, s.digits, s.count);
      p += s.count;
    } else if (k > e + 1) {
      // 123.45 has e = 2, so three digits stand before the point.
      std::memcpy(p, s.digits, static_cast<size_t>(e + 1));
      p += e + 1;
      *p++ = '.';
      std::memcpy(p, s.digits + e + 1, static_cast<size_t>(k - e - 1));
      p += k - e - 1;
    } else {
      // 100 has the single digit 1 and e = 2: two zeros fill it up, and the ".0" makes it read
      // back as a float.
      std::memcpy(p, s.digits, s.count);
      p += s.count;
      for (int i = 0; i < e + 1 - k; ++i) *p++ = '0';
      *p++ = '.';
      *p++ = '0';
    }
    return static_cast<size_t>(p - out);
  }
  *p++ = s.digits[0];
  if (k > 1) {
    *p++ = '.';
    std::memcpy(p, s.digits + 1, s.count - 1);
    p += s.count - 1;
  }
  *p++ = 'e';
  *p++ = e < 0 ? '-' : '+';
  const int abs_e = e < 0 ? -e : e;
  if (abs_e >= 100) *p++ = static_cast<char>('0' + abs_e / 100);
  if (abs_e >= 10) *p++ = static_cast<char>('0' + abs_e / 10 % 10);
  *p++ = static_cast<char>('0' + abs_e % 10);
  return static_cast<size_t>(p - out);
}

void append_json_float(std::string& out, double d) {
  char buffer[kMaxJsonFloatText];
  out.append(buffer, write_json_float(buffer, d));
}

}  // namespace kyv::dump
