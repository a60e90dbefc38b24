// NodeArena: where the syntax-tree builder places the nodes it boxes.
//
// Nodes are placed one after another in 256 KiB chunks, without the per-block
// overhead of the general heap; a chunk counts the nodes still alive in it and
// is freed when the last one goes (and the arena has moved on), whichever thread
// that happens on. Boxes made with Box::in_arena release their node here (box.h).
// Meant for large trees: a small one would keep a whole chunk alive.
//
// Thread-safety: allocate() belongs to the arena's thread; release() may run on
// any thread.
#pragma once

#include <cstddef>

namespace kyv {

class NodeArena {
 public:
  static constexpr size_t kChunkSize = 256 * 1024;
  static constexpr size_t kMaxBlock = 1024;

  NodeArena() = default;
  ~NodeArena();  // lets go of the current chunk; the nodes in it keep it alive
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Room for one node; throws std::bad_alloc when memory is exhausted.
  // REQUIRES: size <= kMaxBlock; the node's alignment is at most that of max_align_t.
  void* allocate(size_t size);
  // Gives back a block that allocate() returned (its node already destroyed).
  static void release(void* block);

 private:
  char* chunk_ = nullptr;
  size_t used_ = 0;
};

}  // namespace kyv
