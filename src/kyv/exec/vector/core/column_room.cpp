// The column room of batches kept per thread (batch.h).
//
// Plain initial-exec thread-locals, reached without a call and never allocated
// lazily; a thread's kept blocks are let go when it ends through a key of the
// thread library of this file's own.
#include <pthread.h>

#include <array>
#include <cstddef>
#include <new>
#include <utility>

#include "kyv/exec/vector/core/batch.h"

namespace kyv::vec {

namespace {

constexpr size_t kKept = 4;
constexpr size_t kMostBytes = 64 * 1024;

struct Block {
  void* room;
  size_t bytes;
};

struct Kept {
  std::array<Block, kKept> blocks;
  size_t next;        // the place that makes way when every place is taken
  bool registered;  // the release at the thread's end is set up
};

constinit thread_local Kept t_kept [[gnu::tls_model("initial-exec")]] = {};

void release_kept(void*) noexcept {
  for (Block& block : t_kept.blocks) {
    ::operator delete(block.room);
    block = Block{nullptr, 0};
  }
  // Room given back later in the thread's end sets the release up again.
  t_kept.registered = false;
}

// The key whose destructor lets a thread's blocks go; null when none could be made.
pthread_key_t* release_key() {
  static pthread_key_t key;
  static const bool made = pthread_key_create(&key, release_kept) == 0;
  return made ? &key : nullptr;
}

// True when the thread's blocks will be let go at its end (else none is kept).
bool registered() {
  if (t_kept.registered) return true;
  pthread_key_t* key = release_key();
  // Any value other than null makes the thread library call the destructor.
  if (key == nullptr || pthread_setspecific(*key, &t_kept) != 0) return false;
  t_kept.registered = true;
  return true;
}

}  // namespace

void* ColumnRoom::take(size_t bytes) {
  for (Block& block : t_kept.blocks) {
    if (block.room != nullptr && block.bytes == bytes) return std::exchange(block.room, nullptr);
  }
  return ::operator new(bytes);
}

void ColumnRoom::give(void* room, size_t bytes) noexcept {
  if (bytes > kMostBytes || !registered()) return ::operator delete(room);
  for (Block& block : t_kept.blocks) {
    if (block.room == nullptr) {
      block = Block{room, bytes};
      return;
    }
  }
  // Every place taken: the next in turn makes way.
  Block& oldest = t_kept.blocks[t_kept.next];
  t_kept.next = (t_kept.next + 1) % kKept;
  ::operator delete(oldest.room);
  oldest = Block{room, bytes};
}

}  // namespace kyv::vec
