#include "kyv/algo/label_propagation.h"

#include <span>
#include <vector>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Counts the labels of one node's neighbour entries.
class LabelCounts {
 public:
  explicit LabelCounts(uint64_t labels) : count_(labels, 0) {}

  void add(uint32_t label) {
    if (count_[label]++ == 0) seen_.push_back(label);
  }

  // The smallest of the most frequent labels, or kNoCommunity when none was
  // counted; clears the counts.
  uint32_t take_winner() {
    uint32_t winner = kNoCommunity;
    uint64_t most = 0;
    for (uint32_t label : seen_) {
      uint64_t n = count_[label];
      if (n > most || (n == most && label < winner)) {
        most = n;
        winner = label;
      }
      count_[label] = 0;
    }
    seen_.clear();
    return winner;
  }

 private:
  std::vector<uint64_t> count_;
  std::vector<uint32_t> seen_;
};

}  // namespace

CommunityResult label_propagation_communities(const CompactGraph& graph, uint64_t max_iterations) {
  std::vector<uint32_t> label(graph.node_bound(), kNoCommunity);
  for (uint32_t v : graph.live_nodes()) label[v] = v;
  LabelCounts counts(graph.node_bound());
  const CompactGraph::InLists in_lists = graph.in_lists();
  // stale[v] == 0 when no neighbour entry of v has changed its label since v
  // was last counted: v would count the same labels again, and its label
  // already is their winner, so the visit is passed over. Kept from the second
  // sweep on (the first changes nearly every label, and every node is counted
  // in the first two sweeps anyway).
  std::vector<uint8_t> stale(graph.node_bound(), 1);
  bool changed = !graph.live_nodes().empty();
  for (uint64_t sweep = 0; changed && sweep < max_iterations; ++sweep) {
    changed = false;
    const bool track = sweep > 0;
    const std::vector<uint32_t>& live = graph.live_nodes();
    for (size_t at = 0; at < live.size(); ++at) {
      // Asked once per kPollInterval nodes, counted here (see louvain.cpp).
      if (at % kPollInterval == 0 && interrupt_requested(kPollInterval)) throw WorkInterrupted{};
      const uint32_t v = live[at];
      if (track) {
        if (!stale[v]) continue;
        stale[v] = 0;
      }
      const std::span<const uint32_t> out = graph.out(v), in = in_lists.in(v);
      for (uint32_t x : out) counts.add(label[x]);
      for (uint32_t x : in) counts.add(label[x]);
      uint32_t winner = counts.take_winner();
      if (winner != kNoCommunity && winner != label[v]) {
        label[v] = winner;
        changed = true;
        if (track) {
          for (uint32_t x : out) stale[x] = 1;
          for (uint32_t x : in) stale[x] = 1;
        }
      }
    }
  }
  return build_community_result(graph, label);
}

}  // namespace kyv
