/*
 * Splits an index range into near-equal chunks, starts threads for the later ones, runs the first
 * on the caller, then joins.
 */
#include "kyv/algo/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace kyv {

size_t worker_count() {
  // hardware_concurrency() may return 0 when unknown; the clamp makes that 1.
  size_t hw = std::thread::hardware_concurrency();
  return std::clamp<size_t>(hw, 1, 8);
}

void parallel_chunks(size_t n, size_t min_chunk, FunctionRef<void(size_t, size_t)> f) {
  if (n == 0) return;
  size_t chunks = std::min(worker_count(), std::max<size_t>(1, n / std::max<size_t>(1, min_chunk)));
  if (chunks <= 1) {
    f(0, n);
    return;
  }
  size_t step = (n + chunks - 1) / chunks;
  std::vector<std::thread> threads;
  threads.reserve(chunks - 1);
  for (size_t c = 1; c < chunks; ++c) {
    size_t begin = c * step, end = std::min(n, begin + step);
    // Rounding step up can exhaust n early: n = 10 with 8 chunks gives step 2, so c = 5 begins at
    // 10.
    if (begin >= end) break;
    try {
      threads.emplace_back([&f, begin, end] { f(begin, end); });
    } catch (...) {
      f(begin, end);  // no thread to be had: this chunk runs here
    }
  }
  f(0, std::min(n, step));
  for (auto& t : threads) t.join();
}

}  // namespace kyv
