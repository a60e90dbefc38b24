// Release of what a thread keeps for its next runs (a spare journal, spare tables,
// spare value blocks) when the thread ends.
//
// The kept things hang off plain initial-exec thread-locals, which are reached
// without a call and never allocated lazily; this runs the functions that let
// them go when the thread ends. The main thread's are let go with the process.
//
// Thread-safe: each thread registers and releases its own.
#pragma once

#include <cstddef>

namespace kyv {

// Runs `release` on the calling thread when it ends. REQUIRES: each function is
// registered at most once per thread (the caller keeps a thread-local flag), and
// a thread registers at most kMaxThreadReleases functions; more are ignored (what
// they would let go is then kept until the process ends). True when `release`
// will run.
constexpr int kMaxThreadReleases = 16;
bool release_at_thread_end(void (*release)() noexcept) noexcept;

// One block a thread keeps for the next run of a user whose objects have one
// size (a row output, a stage's run): taken when a run starts and given back
// when it ends, so that a short call allocates none after the first. The user
// declares it as a constinit initial-exec thread-local, with a function that
// lets it go (`free_spare_block`), which the first give registers.
struct SpareBlock {
  void* block = nullptr;
  size_t size = 0;
  bool released = false;  // the release is registered for this thread
};
// The kept block when it has `size` bytes, else a new one.
void* take_spare_block(SpareBlock& room, size_t size);
// Keeps `p` (of `size` bytes) when the room is empty, else lets it go.
void give_spare_block(SpareBlock& room, void* p, size_t size, void (*release)() noexcept) noexcept;
void free_spare_block(SpareBlock& room) noexcept;

}  // namespace kyv
