/*
 * Hands out blocks one after another from chunks aligned to their own size, whose shared use count
 * decides when memory is freed.
 */
#include "kyv/cypher/ast/node_arena.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kyv {

namespace {

// The head of every chunk: how many blocks are alive in it, plus one while an
// arena still places nodes in it.
struct ChunkHead {
  std::atomic<uint32_t> live;
};

constexpr size_t kHeadRoom = alignof(std::max_align_t);
static_assert(sizeof(ChunkHead) <= kHeadRoom);

ChunkHead* head_of(void* p) {
  // Clearing the low 18 bits finds the chunk's start: 0x1052340 becomes 0x1040000.
  return reinterpret_cast<ChunkHead*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{NodeArena::kChunkSize - 1});
}

void let_go(ChunkHead* head) {
  // Acquire-release ordering makes other threads' writes visible before the chunk is freed.
  if (head->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    head->~ChunkHead();
    std::free(head);
  }
}

}  // namespace

NodeArena::~NodeArena() {
  if (chunk_ != nullptr) let_go(head_of(chunk_));
}

void* NodeArena::allocate(size_t size) {
  // Keeps the next block aligned: with 16-byte alignment, 40 becomes 48.
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  if (chunk_ == nullptr || used_ + size > kChunkSize) {
    void* fresh = std::aligned_alloc(kChunkSize, kChunkSize);
    if (fresh == nullptr) throw std::bad_alloc();
    if (chunk_ != nullptr) let_go(head_of(chunk_));
    chunk_ = static_cast<char*>(fresh);
    // Starts at the arena's own share, so releasing every block cannot free a chunk still being
    // filled.
    new (chunk_) ChunkHead{1};
    used_ = kHeadRoom;
  }
  head_of(chunk_)->live.fetch_add(1, std::memory_order_relaxed);
  void* block = chunk_ + used_;
  used_ += size;
  return block;
}

void NodeArena::release(void* block) { let_go(head_of(block)); }

}  // namespace kyv
