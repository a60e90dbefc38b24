// Box<T>: an exclusively owned heap child that copies deeply.
//
// An empty box stands for an absent optional child. A box made by in_arena
// holds a node placed in a NodeArena and gives it back there; every copy lives
// on the general heap.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "kyv/cypher/ast/node_arena.h"

namespace kyv {

template <typename T>
class Box {
 public:
  Box() = default;
  Box(T value) : bits_(reinterpret_cast<uintptr_t>(new T(std::move(value)))) {}
  // REQUIRES: sizeof(T) <= NodeArena::kMaxBlock.
  static Box in_arena(NodeArena& arena, T value) {
    Box b;
    b.bits_ = reinterpret_cast<uintptr_t>(new (arena.allocate(sizeof(T))) T(std::move(value))) | kArenaBit;
    return b;
  }
  Box(const Box& o) : bits_(o ? reinterpret_cast<uintptr_t>(new T(*o)) : 0) {}
  Box(Box&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  Box& operator=(const Box& o) {
    if (this != &o) *this = Box(o);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      reset();
      bits_ = std::exchange(o.bits_, 0);
    }
    return *this;
  }
  ~Box() { reset(); }

  explicit operator bool() const { return bits_ != 0; }
  bool has_value() const { return bits_ != 0; }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return reinterpret_cast<T*>(bits_ & ~kArenaBit); }
  const T* get() const { return reinterpret_cast<const T*>(bits_ & ~kArenaBit); }
  void reset() {
    const uintptr_t bits = std::exchange(bits_, 0);
    if (bits == 0) return;
    T* p = reinterpret_cast<T*>(bits & ~kArenaBit);
    if (bits & kArenaBit) {
      p->~T();
      NodeArena::release(p);
    } else {
      delete p;
    }
  }

 private:
  static constexpr uintptr_t kArenaBit = 1;
  uintptr_t bits_ = 0;
};

}  // namespace kyv
