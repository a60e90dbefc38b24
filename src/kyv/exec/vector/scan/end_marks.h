// EndMarks: what one walk of a variable-length hop has learnt of each node it
// met while it hands on only the first path to each end node (see
// VariableHops::first_ends_only): whether the node's end test already ran, and
// the least depth at which an expansion of the node has finished.
//
// Nodes of small ids are marked in an array indexed by id, each entry stamped
// with the walk it belongs to, so that a new walk forgets every node at once;
// larger ids go to an open-addressed table emptied for each walk at a cost that
// follows the number of nodes the walk met. Whether a node of small id was
// tested is kept apart, a bit per id (an eighth of a megabyte per million ids,
// in cache where the marks are not), its words that a walk set noted and
// emptied again for the next walk; a breadth-first walk reads nothing else
// while its start is settled.
//
// The marks outlive the walks of one query: a plan kept for later runs keeps
// its marks too, so that their array is not made again for each run.
//
// Not thread-safe: one object serves one walk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv::vec {

class EndMarks {
 public:
  // Forgets every node.
  void clear();

  // True when the end test of `node` ran before in this walk; marks it as run.
  [[gnu::always_inline]] bool tested_before(uint64_t node) {
    if (node < tested_bits_.size() * 64) [[likely]] {
      uint64_t& word = tested_bits_[node >> 6];
      const uint64_t bit = uint64_t{1} << (node & 63);
      if (word & bit) return true;
      if (word == 0) [[unlikely]]
        note_word(node >> 6);
      word |= bit;
      return false;
    }
    return tested_slow(node);
  }

  // Asks the processor for the bit of `node` tested_before reads.
  void prefetch_tested(uint64_t node) const {
    if (node < tested_bits_.size() * 64) __builtin_prefetch(&tested_bits_[node >> 6], 1);
  }

  // True when an expansion of `node` at `depth` or less has finished.
  bool finished_within(uint64_t node, uint32_t depth);

  // Notes that an expansion of `node` at `depth` has finished.
  void finish(uint64_t node, uint32_t depth);

  // For a breadth-first walk: notes `node` as reached at `depth` through the
  // start's step numbered `branch`, unless it was reached before; true when it
  // was not.
  bool reach(uint64_t node, uint32_t depth, uint32_t branch);

  // The depth at which `node` was reached (UINT32_MAX: not reached) and the
  // start's step it was reached through (reach).
  uint32_t reached_depth(uint64_t node) { return mark(node).finished; }
  uint32_t branch(uint64_t node) { return mark(node).branch; }


 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Past this id, nodes go to the table.
  static constexpr uint64_t kDenseIds = uint64_t{1} << 24;
  struct Mark {
    uint32_t walk = 0;  // the walk that made the mark (dense) or 0
    uint32_t finished = kNone;
    uint32_t branch : 31 = 0;  // reach
    uint32_t tested : 1 = 0;
  };
  struct Slot {
    uint64_t key = 0;  // node id + 1; 0 is empty
    Mark mark;
  };
  // The mark of `node` in this walk, made when absent.
  Mark& mark(uint64_t node);
  Mark& sparse(uint64_t node);
  void grow();
  [[gnu::noinline]] bool tested_slow(uint64_t node);
  [[gnu::noinline]] void note_word(uint64_t word) { tested_words_.push_back(static_cast<uint32_t>(word)); }

  uint32_t walk_ = 1;
  std::vector<Mark> dense_;  // by node id
  std::vector<Slot> slots_;
  std::vector<uint32_t> filled_;  // the slots in use, to empty them again
  // The tested marks of the ids below kDenseIds, a bit each, and the words
  // this walk set (Mark::tested serves the larger ids).
  std::vector<uint64_t> tested_bits_;
  std::vector<uint32_t> tested_words_;
};

}  // namespace kyv::vec
