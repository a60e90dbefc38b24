#include "kyv/algo/cycles.h"

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {
namespace {

// The blocked flags and block lists of one start's search. block[w] lists the
// nodes to unblock when w is unblocked; duplicates are harmless.
class Blocking {
 public:
  explicit Blocking(uint64_t bound) : blocked_(bound, 0), block_(bound) {}

  bool blocked(uint32_t v) const { return blocked_[v]; }
  void block(uint32_t v) {
    blocked_[v] = 1;
    touched_.push_back(v);
  }
  void add_waiter(uint32_t w, uint32_t v) {
    if (block_[w].empty()) touched_.push_back(w);
    block_[w].push_back(v);
  }
  // Unblocks u and, through the block lists, every blocked node waiting on it.
  void unblock(uint32_t u) {
    stack_.assign(1, u);
    while (!stack_.empty()) {
      poll_interrupt();
      uint32_t x = stack_.back();
      stack_.pop_back();
      if (x != u && !blocked_[x]) continue;
      blocked_[x] = 0;
      std::vector<uint32_t> waiting;
      waiting.swap(block_[x]);
      for (uint32_t w : waiting)
        if (blocked_[w]) stack_.push_back(w);
    }
  }
  void clear() {
    for (uint32_t v : touched_) {
      blocked_[v] = 0;
      block_[v].clear();
    }
    touched_.clear();
  }

 private:
  std::vector<uint8_t> blocked_;
  std::vector<std::vector<uint32_t>> block_;
  std::vector<uint32_t> touched_;
  std::vector<uint32_t> stack_;
};

// One node on the search path: where its out-list walk stands and whether a
// cycle back to the start was found through it.
struct Frame {
  uint32_t node;
  uint32_t next_entry;
  bool found;
};

}  // namespace

std::vector<std::vector<uint32_t>> find_cycles(const CompactGraph& graph) {
  std::vector<std::vector<uint32_t>> cycles;
  Blocking blocking(graph.node_bound());
  std::vector<Frame> frames;
  std::vector<uint32_t> path;
  for (const uint32_t s : graph.live_nodes()) {
    blocking.clear();
    auto enter = [&](uint32_t v) {
      path.push_back(v);
      blocking.block(v);
      frames.push_back({v, 0, false});
    };
    enter(s);
    while (!frames.empty()) {
      poll_interrupt();
      Frame& top = frames.back();
      auto entries = graph.out(top.node);
      if (top.next_entry < entries.size()) {
        uint32_t w = entries[top.next_entry++];
        if (w == s) {
          cycles.push_back(path);
          cycles.back().push_back(s);
          top.found = true;
        } else if (!blocking.blocked(w)) {
          enter(w);
        }
        continue;
      }
      // Every entry tried: a node that led back to the start is free again;
      // one that did not waits until one of its successors is unblocked.
      const uint32_t v = top.node;
      const bool found = top.found;
      if (found) {
        blocking.unblock(v);
      } else {
        for (uint32_t w : entries) blocking.add_waiter(w, v);
      }
      path.pop_back();
      frames.pop_back();
      if (!frames.empty() && found) frames.back().found = true;
    }
  }
  return cycles;
}

}  // namespace kyv
