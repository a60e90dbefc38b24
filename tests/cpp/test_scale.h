// How long the randomized tests run. KYV_TEST_SCALE=N (an integer, 1 when unset)
// multiplies the seeds, rounds and streams of the tests that draw random cases:
// 1 is the size `make test` runs, larger values search proportionally longer.
#pragma once

#include <cstdlib>

namespace kyv::test {

inline int test_scale() {
  static const int scale = [] {
    const char* text = std::getenv("KYV_TEST_SCALE");
    if (text == nullptr || *text == '\0') return 1;
    const long value = std::strtol(text, nullptr, 10);
    return value < 1 ? 1 : value > 1000000 ? 1000000 : static_cast<int>(value);
  }();
  return scale;
}

}  // namespace kyv::test
