// CompactGraph: the directed multigraph every graph algorithm runs on, in flat
// compressed form (per node an offset into one array of targets and one array of
// weights, the same for the in-lists).
//
// Nodes are indexes below node_bound(); an index is live or removed. Removed
// indexes (only graphs copied from a NetworKit-style store have them) have empty
// lists, and no list entry names them. Each node's out-list keeps the order of
// the graph it was made from (relationship-slot order for the stable stores,
// the adjacency list's own order for the NetworKit-style store); its in-list
// likewise. Every entry carries a weight; an edge that had none carries 1.0,
// which is what every algorithm counts for such an edge.
//
// The algorithms take `const CompactGraph&`, work on indexes only, and know
// nothing of node ids; AlgorithmGraph (algorithm_graph.h) pairs a CompactGraph
// with the node ids of its indexes. How to add an algorithm method:
// src/kyv/python/algorithm_methods.h.
//
// Thread-safety: immutable after building; any number of threads may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kyv {

class AdjacencyGraph;

class CompactGraph {
 public:
  CompactGraph() { out_offsets_.push_back(0), in_offsets_.push_back(0); }

  uint32_t node_bound() const { return static_cast<uint32_t>(live_.size()); }
  // The number of live nodes.
  uint64_t node_count() const { return live_nodes_.size(); }
  // The number of edges (parallel edges and self loops each count once).
  uint64_t edge_count() const { return out_targets_.size(); }
  bool is_live(uint64_t u) const { return u < live_.size() && live_[u]; }
  // The live indexes in ascending order.
  const std::vector<uint32_t>& live_nodes() const { return live_nodes_; }

  // REQUIRES: u < node_bound(). Targets of u's out-list in list order, and the
  // weights of the same entries.
  std::span<const uint32_t> out(uint32_t u) const { return {out_targets_.data() + out_offsets_[u], out_degree(u)}; }
  std::span<const double> out_weights(uint32_t u) const { return {out_weights_.data() + out_offsets_[u], out_degree(u)}; }
  uint64_t out_degree(uint32_t u) const { return out_offsets_[u + 1] - out_offsets_[u]; }
  // The position of u's first out-entry among all out-entries (u ascending,
  // list order within u): a per-edge number for algorithms that keep state per
  // edge; edge e of u's list is out_begin(u) + e.
  uint64_t out_begin(uint32_t u) const { return out_offsets_[u]; }
  // All out-entries in that numbering.
  std::span<const uint32_t> all_targets() const { return out_targets_; }
  std::span<const double> all_weights() const { return out_weights_; }

  // REQUIRES: u < node_bound(). Sources of u's in-list in list order, and their weights.
  std::span<const uint32_t> in(uint32_t u) const { return {in_sources_.data() + in_offsets_[u], in_degree(u)}; }
  std::span<const double> in_weights(uint32_t u) const { return {in_weights_.data() + in_offsets_[u], in_degree(u)}; }
  uint64_t in_degree(uint32_t u) const { return in_offsets_[u + 1] - in_offsets_[u]; }

  // True when some edge weighs less than 0.0 (NaN is not below 0.0).
  bool has_negative_weight() const { return has_negative_weight_; }

  // A graph of `live.size()` indexes (live[i] false for a removed index) whose
  // edges are given in one order: edge k runs from sources[k] to targets[k] with
  // weights[k]. Out-lists and in-lists both keep that order.
  // REQUIRES: every source and target is a live index; the three lists have equal length.
  static CompactGraph from_edge_list(std::vector<bool> live, const std::vector<uint32_t>& sources,
                                     const std::vector<uint32_t>& targets, const std::vector<double>& weights);
  // The same indexes, live flags, out-lists and in-lists as `graph`, entries in
  // their list order; a weightless entry weighs 1.0.
  static CompactGraph from_adjacency_graph(const AdjacencyGraph& graph);

 private:
  void finish();

  std::vector<bool> live_;
  std::vector<uint32_t> live_nodes_;
  std::vector<uint64_t> out_offsets_;  // node_bound + 1 entries
  std::vector<uint32_t> out_targets_;
  std::vector<double> out_weights_;
  std::vector<uint64_t> in_offsets_;
  std::vector<uint32_t> in_sources_;
  std::vector<double> in_weights_;
  bool has_negative_weight_ = false;
};

}  // namespace kyv
