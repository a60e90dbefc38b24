// The one policy by which deep recursion (the parser, the tree builder, the
// evaluator) stops with an error instead of exhausting the thread's stack.
//
// A guarded recursion may use half of the stack that was free where it began, and
// never the last reserve of the thread's stack (512 KiB, a quarter on small
// stacks), which is left for what runs beneath the deepest level (store reads,
// functions, error texts). Measuring from where the recursion began makes the
// outcome independent of how deep the caller already was.
//
// Thread-safety: a StackGuard belongs to the thread that made it; NestingLevel
// keeps per-thread state only.
#pragma once

#include <cstdint>

namespace kyv {

class StackGuard {
 public:
  // A recursion beginning at the caller's frame.
  StackGuard();

  // True when the calling frame has used up the recursion's share of the stack.
  bool exhausted() const { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit_; }

 private:
  uintptr_t limit_ = 0;  // 0 when the thread's stack is unknown: nothing stops
};

// Counts one level of a guarded recursion for its lifetime. All levels of a thread
// share one counter and one StackGuard, made by the outermost level, so a
// recursion that passes through another (an expression evaluated over a group
// evaluating its operands) is counted whole.
class NestingLevel {
 public:
  NestingLevel();
  ~NestingLevel();
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  // True when this level is deeper than `max_levels` or the stack share is used up.
  bool too_deep(int max_levels) const;
};

}  // namespace kyv
