#include "kyv/value/stack_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace kyv {

namespace {

constexpr uintptr_t kStackReserve = 512 * 1024;

struct ThreadStack {
  uintptr_t low = 0;  // 0 when unknown
  uintptr_t reserve = 0;
};

ThreadStack find_thread_stack() {
  ThreadStack stack;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return stack;
  void* addr = nullptr;
  size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok || addr == nullptr) return stack;
  stack.low = reinterpret_cast<uintptr_t>(addr);
  stack.reserve = std::min<uintptr_t>(kStackReserve, size / 4);
  return stack;
}

const ThreadStack& thread_stack() {
  thread_local const ThreadStack stack = find_thread_stack();
  return stack;
}

thread_local int t_nesting = 0;
thread_local StackGuard t_outermost;

}  // namespace

StackGuard::StackGuard() {
  const ThreadStack& stack = thread_stack();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (stack.low == 0 || here <= stack.low) return;
  limit_ = std::max(here - (here - stack.low) / 2, stack.low + stack.reserve);
}

NestingLevel::NestingLevel() {
  if (t_nesting++ == 0) t_outermost = StackGuard();
}

NestingLevel::~NestingLevel() { --t_nesting; }

bool NestingLevel::too_deep(int max_levels) const { return t_nesting > max_levels || t_outermost.exhausted(); }

}  // namespace kyv
