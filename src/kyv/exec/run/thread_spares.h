// Release of what a thread keeps for its next runs (a spare journal, spare tables,
// spare value blocks) when the thread ends.
//
// The kept things hang off plain initial-exec thread-locals, which are reached
// without a call and never allocated lazily; this runs the functions that let
// them go when the thread ends. The main thread's are let go with the process.
//
// Thread-safe: each thread registers and releases its own.
#pragma once

namespace kyv {

// Runs `release` on the calling thread when it ends. REQUIRES: each function is
// registered at most once per thread (the caller keeps a thread-local flag), and
// a thread registers at most kMaxThreadReleases functions; more are ignored (what
// they would let go is then kept until the process ends).
constexpr int kMaxThreadReleases = 8;
void release_at_thread_end(void (*release)() noexcept) noexcept;

}  // namespace kyv
