// The per-object access flag of a graph object and the guards that hold it.
//
// 0 = free, n > 0 = n callers hold shared access, -1 = one caller holds exclusive
// access. Taking access never waits: a conflicting call fails at once with
// RuntimeError "Already borrowed" (exclusive wanted) or "Already mutably
// borrowed" (shared wanted while exclusive is held).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

namespace kyv::python {

class AccessFlag {
 public:
  bool try_shared() {
    int64_t cur = state_.load(std::memory_order_relaxed);
    while (true) {
      if (cur == -1) return false;
      if (state_.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    }
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }

  bool try_exclusive() {
    int64_t expected = 0;
    return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void release_exclusive() { state_.store(0, std::memory_order_release); }

  int64_t raw() const { return state_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> state_{0};
};

enum class Access : uint8_t { Shared, Exclusive };

// Holds one access for its lifetime. `ok()` is false (and RuntimeError set) when
// the access could not be taken.
class AccessGuard {
 public:
  AccessGuard(AccessFlag& flag, Access kind) : flag_(flag), kind_(kind) {
    if (kind == Access::Shared) {
      held_ = flag.try_shared();
      if (!held_) PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    } else {
      held_ = flag.try_exclusive();
      if (!held_) PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    }
  }
  ~AccessGuard() {
    if (!held_) return;
    if (kind_ == Access::Shared) {
      flag_.release_shared();
    } else {
      flag_.release_exclusive();
    }
  }
  AccessGuard(const AccessGuard&) = delete;
  AccessGuard& operator=(const AccessGuard&) = delete;

  bool ok() const { return held_; }

 private:
  AccessFlag& flag_;
  Access kind_;
  bool held_ = false;
};

}  // namespace kyv::python
