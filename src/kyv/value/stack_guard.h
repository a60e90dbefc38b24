// The one policy by which deep recursion (the parser, the tree builder, the
// evaluator) stops with an error instead of exhausting the thread's stack.
//
// A recursion stops while a reserve of the running thread's stack is still free:
// 512 KiB, or half the stack on threads with less than 1 MiB. The reserve is left
// for what runs beneath the deepest level (store reads, functions, error texts).
//
// Thread-safety: per-thread state only; any thread may call these at any time.
#pragma once

#include <cstdint>

namespace kyv {

// The lowest stack address the calling thread may reach before a guarded
// recursion stops (0 when the thread's stack is unknown: nothing stops).
uintptr_t stack_guard_limit();

// True when the calling frame lies within the reserve.
inline bool stack_nearly_exhausted() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_guard_limit();
}

// Counts one level of a guarded recursion for its lifetime. All levels of a thread
// share one counter, so a recursion that passes through another (an expression
// evaluated over a group evaluating its operands) is counted whole.
class NestingLevel {
 public:
  NestingLevel();
  ~NestingLevel();
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  // True when this level is deeper than `max_levels` or the stack is short.
  bool too_deep(int max_levels) const;
};

}  // namespace kyv
