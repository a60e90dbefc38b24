// The column room of batches kept per thread (batch.h).
//
// Plain initial-exec thread-locals, reached without a call and never allocated
// lazily; a thread's kept blocks are let go when it ends (run/thread_spares.h).
#include <array>
#include <cstddef>
#include <new>
#include <utility>

#include "kyv/exec/run/thread_spares.h"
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

void release_kept() noexcept {
  for (Block& block : t_kept.blocks) {
    ::operator delete(block.room);
    block = Block{nullptr, 0};
  }
  // Room given back later in the thread's end sets the release up again.
  t_kept.registered = false;
}

// True when the thread's blocks will be let go at its end (else none is kept).
bool registered() {
  if (!t_kept.registered) t_kept.registered = release_at_thread_end(release_kept);
  return t_kept.registered;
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
