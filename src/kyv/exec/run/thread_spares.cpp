/*
 * Keeps one block per room for a thread's next run, and runs the thread's registered release
 * functions when it ends. A room's first kept block registers its release; a thread's first
 * registration arms the process-wide pthread key.
 */
#include "kyv/exec/run/thread_spares.h"

#include <pthread.h>

#include <new>
#include <utility>

namespace kyv {

namespace {

using ReleaseFn = void (*)() noexcept;

struct ThreadReleases {
  ReleaseFn functions[kMaxThreadReleases];
  int count;
};
constinit thread_local ThreadReleases thread_releases [[gnu::tls_model("initial-exec")]] = {};

// Called by the thread library as the thread ends, while its thread-locals are
// still in place.
void run_thread_releases(void*) {
  // The count drops before each call, so the last registered runs first and one registered
  // meanwhile still runs.
  ThreadReleases& r = thread_releases;
  while (r.count > 0) r.functions[--r.count]();
}

pthread_key_t* thread_end_key() {
  // Made once per process; a failed creation stays null, so every later registration returns
  // false.
  static pthread_key_t* key = [] {
    static pthread_key_t made;
    return pthread_key_create(&made, run_thread_releases) == 0 ? &made : nullptr;
  }();
  return key;
}

}  // namespace

bool release_at_thread_end(ReleaseFn release) noexcept {
  ThreadReleases& r = thread_releases;
  if (r.count >= kMaxThreadReleases) return false;
  pthread_key_t* key = thread_end_key();
  if (key == nullptr) return false;
  // Any value other than null makes the thread library call the destructor.
  if (r.count == 0 && pthread_setspecific(*key, &thread_releases) != 0) return false;
  r.functions[r.count++] = release;
  return true;
}

void* take_spare_block(SpareBlock& room, size_t size) {
  // A mismatch leaves the kept block alone: with 64 bytes kept, asking for 128 allocates, and
  // giving that back deletes it while the 64 remain.
  if (room.block == nullptr || room.size != size) return ::operator new(size);
  return std::exchange(room.block, nullptr);
}

void give_spare_block(SpareBlock& room, void* p, size_t size, void (*release)() noexcept) noexcept {
  if (room.block != nullptr) return ::operator delete(p);
  if (!room.released) {
    room.released = true;
    release_at_thread_end(release);
  }
  room.block = p;
  room.size = size;
}

void free_spare_block(SpareBlock& room) noexcept {
  ::operator delete(room.block);
  room.block = nullptr;
}

}  // namespace kyv
