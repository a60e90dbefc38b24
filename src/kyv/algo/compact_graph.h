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
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kyv {

class AdjacencyGraph;

class CompactGraph {
 public:
  CompactGraph();
  ~CompactGraph();
  CompactGraph(CompactGraph&&) noexcept;
  CompactGraph& operator=(CompactGraph&&) noexcept;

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

  // The in-lists. A graph made by from_edge_lists fills them on first use (once,
  // whichever thread asks first); a loop over many nodes takes the view once.
  class InLists {
   public:
    // REQUIRES: u < node_bound(). Sources of u's in-list in list order, and their weights.
    std::span<const uint32_t> in(uint32_t u) const { return {g_->in_sources_.data() + g_->in_offsets_[u], g_->in_degree(u)}; }
    std::span<const double> weights(uint32_t u) const {
      return {g_->in_weights_.data() + g_->in_offsets_[u], g_->in_degree(u)};
    }

   private:
    friend class CompactGraph;
    explicit InLists(const CompactGraph* g) : g_(g) {}
    const CompactGraph* g_;
  };
  InLists in_lists() const;
  std::span<const uint32_t> in(uint32_t u) const { return in_lists().in(u); }
  std::span<const double> in_weights(uint32_t u) const { return in_lists().weights(u); }
  // Known without the in-lists.
  uint64_t in_degree(uint32_t u) const { return in_offsets_[u + 1] - in_offsets_[u]; }

  // True when some edge weighs less than 0.0 (NaN is not below 0.0).
  bool has_negative_weight() const { return has_negative_weight_; }

  // A stretch of edges: edge k runs from sources[k] to targets[k] with weights[k].
  // REQUIRES: the three spans have equal length.
  struct EdgeRun {
    std::span<const uint32_t> sources;
    std::span<const uint32_t> targets;
    std::span<const double> weights;
  };
  // A graph of `live.size()` indexes (live[i] false for a removed index) whose
  // edges come in one order: the runs one after another, each in its own order.
  // Out-lists and in-lists both keep that order; the graph is the same however
  // the edges are cut into runs (a builder that gathers edges on several
  // threads makes one run per thread).
  // REQUIRES: every source and target is a live index.
  static CompactGraph from_edge_runs(std::vector<bool> live, std::span<const EdgeRun> runs);
  static CompactGraph from_edge_list(std::vector<bool> live, const std::vector<uint32_t>& sources,
                                     const std::vector<uint32_t>& targets, const std::vector<double>& weights) {
    EdgeRun run{sources, targets, weights};
    return from_edge_runs(std::move(live), std::span<const EdgeRun>(&run, 1));
  }
  // Edges held by the graph until its in-lists are first asked for.
  struct EdgeList {
    std::vector<uint32_t> sources, targets;
    std::vector<double> weights;
  };
  // As from_edge_runs, taking the edges over: the in-lists are sorted only when
  // first asked for, so algorithms that read out-lists alone never pay for them.
  static CompactGraph from_edge_lists(std::vector<bool> live, std::vector<EdgeList> lists);
  // How many runs (threads gathering edges) are worth making of `edges` edges
  // among `nodes` indexes: at least 1.
  static size_t run_count_for(uint64_t nodes, uint64_t edges);
  // The same indexes, live flags, out-lists and in-lists as `graph`, entries in
  // their list order; a weightless entry weighs 1.0.
  static CompactGraph from_adjacency_graph(const AdjacencyGraph& graph);

 private:
  void finish();
  // Counts both list kinds and fills the out-lists.
  void place_out(std::span<const EdgeRun> runs);
  void place_in(std::span<const EdgeRun> runs) const;

  struct PendingInLists;

  std::vector<bool> live_;
  std::vector<uint32_t> live_nodes_;
  std::vector<uint64_t> out_offsets_;  // node_bound + 1 entries
  std::vector<uint32_t> out_targets_;
  std::vector<double> out_weights_;
  std::vector<uint64_t> in_offsets_;
  mutable std::vector<uint32_t> in_sources_;  // filled by place_in, at most once
  mutable std::vector<double> in_weights_;
  std::unique_ptr<PendingInLists> pending_;  // set while the in-lists wait for their first use
  bool has_negative_weight_ = false;
};

}  // namespace kyv
