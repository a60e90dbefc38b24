// EndMarks: what one walk of a variable-length hop has learnt of each node it
// met while it hands on only the first path to each end node (see
// VariableHops::first_ends_only): whether the node's end test already ran, and
// the least depth at which an expansion of the node has finished.
//
// An open-addressed table keyed on node ids, emptied for each walk at a cost
// that follows the number of nodes the walk met, not the table's size.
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
  bool tested_before(uint64_t node);

  // True when an expansion of `node` at `depth` or less has finished.
  bool finished_within(uint64_t node, uint32_t depth) const;

  // Notes that an expansion of `node` at `depth` has finished.
  void finish(uint64_t node, uint32_t depth);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    uint64_t key = 0;  // node id + 1; 0 is empty
    uint32_t finished = kNone;
    bool tested = false;
  };
  // The slot of `node`, made when `make` (else nullptr when absent).
  Slot* find(uint64_t node, bool make);
  const Slot* find(uint64_t node) const { return const_cast<EndMarks*>(this)->find(node, false); }
  void grow();

  std::vector<Slot> slots_;
  std::vector<uint32_t> filled_;  // the slots in use, to empty them again
};

}  // namespace kyv::vec
