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

// The running thread's stack, found on its first use and kept in trivial
// thread-locals: every outermost evaluation of an expression asks for it, and a
// thread-local with an initializer would cost a guard and a call to reach.
constinit thread_local bool t_stack_found [[gnu::tls_model("initial-exec")]] = false;
constinit thread_local ThreadStack t_stack [[gnu::tls_model("initial-exec")]] = {};

const ThreadStack& thread_stack() {
  if (!t_stack_found) [[unlikely]] {
    t_stack = find_thread_stack();
    t_stack_found = true;
  }
  return t_stack;
}

// Initial-exec thread-locals of trivial types: reaching them never allocates,
// which matters when the first use comes while memory is short.
constinit thread_local int t_nesting [[gnu::tls_model("initial-exec")]] = 0;
// The limit of the outermost level's StackGuard (0: nothing stops).
constinit thread_local uintptr_t t_outermost_limit [[gnu::tls_model("initial-exec")]] = 0;

// Free stack is counted in whole steps, so that beginnings a few frames apart
// (and the random offset of a thread's first frame) give the same share.
constexpr uintptr_t kFreeStep = 64 * 1024;

// Half of the stack that is free at `here`, never the thread's last reserve.
uintptr_t limit_below(uintptr_t here) {
  const ThreadStack& stack = thread_stack();
  if (stack.low == 0 || here <= stack.low) return 0;
  const uintptr_t free = (here - stack.low) / kFreeStep * kFreeStep;
  return std::max(here - free / 2, stack.low + stack.reserve);
}

}  // namespace

StackGuard::StackGuard() : limit_(limit_below(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)))) {}

NestingLevel::NestingLevel() {
  if (t_nesting++ == 0) t_outermost_limit = limit_below(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

NestingLevel::~NestingLevel() { --t_nesting; }

bool NestingLevel::too_deep(int max_levels) const {
  return t_nesting > max_levels || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < t_outermost_limit;
}

}  // namespace kyv
