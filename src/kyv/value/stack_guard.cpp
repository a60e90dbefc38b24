#include "kyv/value/stack_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace kyv {

namespace {

constexpr uintptr_t kStackReserve = 512 * 1024;

thread_local int t_nesting = 0;

uintptr_t compute_limit() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok || addr == nullptr) return 0;
  return reinterpret_cast<uintptr_t>(addr) + std::min<uintptr_t>(kStackReserve, size / 2);
}

}  // namespace

uintptr_t stack_guard_limit() {
  thread_local const uintptr_t limit = compute_limit();
  return limit;
}

NestingLevel::NestingLevel() { ++t_nesting; }

NestingLevel::~NestingLevel() { --t_nesting; }

bool NestingLevel::too_deep(int max_levels) const { return t_nesting > max_levels || stack_nearly_exhausted(); }

}  // namespace kyv
