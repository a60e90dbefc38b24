#include "kyv/algo/louvain.h"

#include <span>
#include <vector>

#include "kyv/algo/compact_graph.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

double modularity_gain(double k_in, double k_v, double sigma, double m, double resolution) {
  return (k_in - resolution * k_v * sigma / (m + m)) / m;
}

namespace {

// A community of every live node, numbered in ascending index order.
std::vector<uint32_t> singleton_membership(const CompactGraph& graph) {
  std::vector<uint32_t> community(graph.node_bound(), kNoCommunity);
  uint32_t next = 0;
  for (uint32_t v : graph.live_nodes()) community[v] = next++;
  return community;
}

// The weight of v's out-entries into each neighbouring community, with the
// communities in order of their first neighbour entry (out-list, then in-list).
class NeighbourCommunities {
 public:
  explicit NeighbourCommunities(uint64_t communities)
      : k_in_(communities, 0.0), seen_(communities, 0), order_(communities + 1) {}

  // The loops work on local pointers (a store through a byte pointer would
  // make the compiler reload every member) and append branch-free.
  void collect(const CompactGraph& graph, const CompactGraph::InLists& in_lists, uint32_t v,
               const std::vector<uint32_t>& community) {
    double* k_in = k_in_.data();
    uint8_t* seen = seen_.data();
    uint32_t* order = order_.data();
    for (size_t i = 0; i < count_; ++i) {
      k_in[order[i]] = 0.0;
      seen[order[i]] = 0;
    }
    size_t n = 0;
    auto targets = graph.out(v);
    auto weights = graph.out_weights(v);
    for (size_t e = 0; e < targets.size(); ++e) {
      const uint32_t c = community[targets[e]];
      order[n] = c;
      n += seen[c] ^ 1;
      seen[c] = 1;
      k_in[c] += weights[e];
    }
    for (uint32_t x : in_lists.in(v)) {
      const uint32_t c = community[x];
      order[n] = c;
      n += seen[c] ^ 1;
      seen[c] = 1;
    }
    count_ = n;
  }

  std::span<const uint32_t> order() const { return {order_.data(), count_}; }
  double k_in(uint32_t c) const { return k_in_[c]; }

 private:
  std::vector<double> k_in_;
  std::vector<uint8_t> seen_;
  std::vector<uint32_t> order_;  // the first count_ entries; one spare for the branch-free append
  size_t count_ = 0;
};

}  // namespace

CommunityResult louvain_communities(const CompactGraph& graph, std::optional<double> resolution,
                                    uint64_t max_iterations) {
  const double r = resolution.value_or(1.0);
  std::vector<uint32_t> community = singleton_membership(graph);
  if (graph.edge_count() == 0) {
    CommunityResult result;
    for (uint32_t v : graph.live_nodes()) {
      result.node_to_community.emplace_back(v, static_cast<uint32_t>(result.communities.size()));
      result.communities.push_back({v});
    }
    return result;
  }
  const double m = static_cast<double>(graph.edge_count());
  const uint64_t count = graph.live_nodes().size();
  std::vector<double> total(count);
  for (uint32_t v : graph.live_nodes()) total[community[v]] = static_cast<double>(graph.out_degree(v));

  NeighbourCommunities neighbours(count);
  const CompactGraph::InLists in_lists = graph.in_lists();
  uint64_t passes = 0;
  bool moved = max_iterations > 0;
  while (moved && passes < max_iterations) {
    moved = false;
    ++passes;
    const std::vector<uint32_t>& live = graph.live_nodes();
    for (size_t at = 0; at < live.size(); ++at) {
      // Asked once per kPollInterval nodes, counted here: a count kept in the
      // thread's storage slowed this loop measurably.
      if (at % kPollInterval == 0 && interrupt_requested(kPollInterval)) throw WorkInterrupted{};
      const uint32_t v = live[at];
      const uint32_t own = community[v];
      const double kv = static_cast<double>(graph.out_degree(v));
      neighbours.collect(graph, in_lists, v, community);
      total[own] -= kv;
      const double own_gain = modularity_gain(neighbours.k_in(own), kv, total[own], m, r);
      total[own] += kv;
      uint32_t best = own;
      double best_delta = 0.0;
      for (uint32_t c : neighbours.order()) {
        if (c == own) continue;
        double delta = modularity_gain(neighbours.k_in(c), kv, total[c], m, r) - own_gain;
        if (delta > best_delta) {
          best = c;
          best_delta = delta;
        }
      }
      if (best != own) {
        total[own] -= kv;
        total[best] += kv;
        community[v] = best;
        moved = true;
      }
    }
  }
  return build_community_result(graph, community);
}

}  // namespace kyv
