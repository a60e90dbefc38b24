// Runs of numbers that rise by one: the slots or ids a scan of a graph that only
// grew hands on. A batch write asks whether its slots form one (and then writes
// stretches of a column instead of slot after slot) and fills one in.
//
// The tests read four 32-bit (two 64-bit) numbers an instruction through the
// compiler's vector types, so that they cost well under a row's work.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kyv {

// Whether v[i] == v[0] + i for every i < n (modulo 2^N: callers bound the top).
template <typename T>
bool rises_by_one(const T* v, size_t n) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if (n == 0) return true;
  constexpr size_t kLanes = 16 / sizeof(T);
  typedef T Lanes __attribute__((vector_size(16)));
  const T first = v[0];
  Lanes expect;
  Lanes step;
  for (size_t k = 0; k < kLanes; ++k) expect[k] = static_cast<T>(first + k), step[k] = static_cast<T>(kLanes);
  Lanes apart = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Lanes x;
    std::memcpy(&x, v + i, sizeof x);
    apart |= x ^ expect;
    expect += step;
  }
  T rest = 0;
  for (size_t k = 0; k < kLanes; ++k) rest |= apart[k];
  for (; i < n; ++i) rest |= v[i] ^ static_cast<T>(first + i);
  return rest == 0;
}

// out[i] = first + i for every i < n.
template <typename T>
void fill_rising(T* out, size_t n, T first) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  constexpr size_t kLanes = 16 / sizeof(T);
  typedef T Lanes __attribute__((vector_size(16)));
  Lanes next;
  Lanes step;
  for (size_t k = 0; k < kLanes; ++k) next[k] = static_cast<T>(first + k), step[k] = static_cast<T>(kLanes);
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    std::memcpy(out + i, &next, sizeof next);
    next += step;
  }
  for (; i < n; ++i) out[i] = static_cast<T>(first + i);
}

}  // namespace kyv
