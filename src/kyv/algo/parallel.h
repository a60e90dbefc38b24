// Splitting a loop over [0, n) into contiguous chunks run on several threads.
// Callers arrange their work so that the result does not depend on how the
// range is split (each index writes only its own outputs), so answers never
// depend on the number of cores.
#pragma once

#include <cstddef>

#include "kyv/store/function_ref.h"

namespace kyv {

// The number of threads parallel_chunks uses at most (the machine's hardware
// threads, at most 8).
size_t worker_count();

// Calls f(begin, end) for consecutive chunks covering [0, n), each chunk holding
// at least `min_chunk` indexes (except a shorter last one); with one chunk the
// call runs on the calling thread. Returns when every chunk is done. f must not
// throw.
void parallel_chunks(size_t n, size_t min_chunk, FunctionRef<void(size_t begin, size_t end)> f);

}  // namespace kyv
