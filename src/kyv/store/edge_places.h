// EdgePlaces: where each live edge of a directed adjacency graph sits, by edge
// id: its index in its source's out-list and in its target's in-list. With it a
// removal finds its two entries without walking the lists, so taking the edges of
// a node of high degree away one by one costs time in proportion to their number.
//
// Ids are grouped in chunks of 1,024, each made when the first edge of its range
// is entered and freed when the last one leaves: 8 bytes for each id of a range
// holding a live edge, nothing for ranges whose edges were all removed.
// An index too large to keep in 32 bits is kept as kFar: its reader walks the
// list instead.
//
// Not thread-safe for writes; concurrent reads are fine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kyv {

class EdgePlaces {
 public:
  static constexpr uint32_t kAbsent = 0xFFFFFFFFu;  // no live edge has the id
  static constexpr uint32_t kFar = 0xFFFFFFFEu;     // an index of kFar or more

  struct Place {
    uint32_t out = kAbsent;
    uint32_t in = kAbsent;
  };

  // The place entered for `id`; both kAbsent when none is.
  Place find(uint64_t id) const {
    const uint64_t c = id >> kShift;
    if (c >= chunks_.size() || !chunks_[c]) return Place{};
    const Chunk& chunk = *chunks_[c];
    return Place{chunk.out[id & kMask], chunk.in[id & kMask]};
  }
  bool contains(uint64_t id) const { return find(id).out != kAbsent; }

  // Enters a live edge's place; the id had none.
  void enter(uint64_t id, uint64_t out, uint64_t in) {
    const uint64_t c = id >> kShift;
    if (c >= chunks_.size()) chunks_.resize(c + 1);
    if (!chunks_[c]) chunks_[c] = std::make_unique<Chunk>();
    Chunk& chunk = *chunks_[c];
    if (chunk.out[id & kMask] == kAbsent) ++chunk.live;
    chunk.out[id & kMask] = clamp(out);
    chunk.in[id & kMask] = clamp(in);
  }
  // Moves one end of a live edge's place.
  void move_out(uint64_t id, uint64_t out) {
    if (Chunk* chunk = chunk_of(id)) chunk->out[id & kMask] = clamp(out);
  }
  void move_in(uint64_t id, uint64_t in) {
    if (Chunk* chunk = chunk_of(id)) chunk->in[id & kMask] = clamp(in);
  }
  // Forgets the id's place; nothing when it has none.
  void erase(uint64_t id) {
    Chunk* chunk = chunk_of(id);
    if (chunk == nullptr || chunk->out[id & kMask] == kAbsent) return;
    chunk->out[id & kMask] = kAbsent;
    chunk->in[id & kMask] = kAbsent;
    if (--chunk->live == 0) chunks_[id >> kShift].reset();
  }

 private:
  static constexpr unsigned kShift = 10;
  static constexpr uint64_t kMask = (uint64_t{1} << kShift) - 1;
  struct Chunk {
    Chunk() {
      for (auto& p : out) p = kAbsent;
      for (auto& p : in) p = kAbsent;
    }
    uint32_t out[uint64_t{1} << kShift];
    uint32_t in[uint64_t{1} << kShift];
    uint32_t live = 0;
  };

  static uint32_t clamp(uint64_t index) { return index >= kFar ? kFar : static_cast<uint32_t>(index); }
  Chunk* chunk_of(uint64_t id) {
    const uint64_t c = id >> kShift;
    return c < chunks_.size() ? chunks_[c].get() : nullptr;
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
};

}  // namespace kyv
