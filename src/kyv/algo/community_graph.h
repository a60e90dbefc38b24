// CommunityGraph: the flat, read-only copy of a graph's topology that the
// community algorithms (Louvain, label propagation, Girvan-Newman, modularity)
// walk. Out-lists and in-lists of every index sit in two offset-indexed arrays,
// in the source graph's list order, so a pass over all lists reads memory
// front to back.
//
// Thread-safety: immutable once built; any number of threads may read it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kyv {

class AdjacencyGraph;

class CommunityGraph {
 public:
  // Copies the topology of `graph`. A directed graph gives each index its
  // out-list and in-list; an undirected one lists every edge in both endpoints'
  // out-lists and has no in-lists. An out-list entry without a weight counts 1.0.
  static CommunityGraph from(const AdjacencyGraph& graph);

  uint64_t node_bound() const { return node_bound_; }
  // The live indexes in ascending order.
  std::span<const uint32_t> live() const { return live_; }
  bool is_live(uint64_t u) const { return u < node_bound_ && live_flag_[u]; }

  // The edge count m: each edge once, parallel edges and self loops included.
  uint64_t edge_count() const { return edge_count_; }
  // REQUIRES: u < node_bound().
  std::span<const uint32_t> out(uint64_t u) const {
    return {out_node_.data() + out_begin_[u], out_node_.data() + out_begin_[u + 1]};
  }
  std::span<const double> out_weights(uint64_t u) const {
    return {out_weight_.data() + out_begin_[u], out_weight_.data() + out_begin_[u + 1]};
  }
  // Empty for an undirected graph. REQUIRES: u < node_bound().
  std::span<const uint32_t> in(uint64_t u) const {
    if (in_begin_.empty()) return {};
    return {in_node_.data() + in_begin_[u], in_node_.data() + in_begin_[u + 1]};
  }
  // The number of out-list entries of u as a float: k(u) of the modularity.
  double out_degree(uint64_t u) const { return static_cast<double>(out_begin_[u + 1] - out_begin_[u]); }

 private:
  uint64_t node_bound_ = 0;
  uint64_t edge_count_ = 0;
  std::vector<uint32_t> live_;
  std::vector<uint8_t> live_flag_;
  std::vector<uint64_t> out_begin_{0};
  std::vector<uint32_t> out_node_;
  std::vector<double> out_weight_;
  std::vector<uint64_t> in_begin_;
  std::vector<uint32_t> in_node_;
};

}  // namespace kyv
