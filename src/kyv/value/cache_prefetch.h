// prefetch_for_read: asks the processor to bring the cache line holding an
// address into its caches ahead of a read (a hint: no effect on any value, and
// an address that is not mapped is allowed).
//
// GCC 12 at -O2 and above drops a __builtin_prefetch that sits behind a branch
// of its own function (`if (p == nullptr) return; __builtin_prefetch(p);`),
// taking it for code without effect. The hint is written as an instruction
// here, which the compiler keeps wherever it stands.
//
// Thread-safe: reads nothing.
#pragma once

namespace kyv {

[[gnu::always_inline]] inline void prefetch_for_read(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
  __builtin_prefetch(address);
#endif
}

}  // namespace kyv
