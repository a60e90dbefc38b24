// AlgorithmGraph: a CompactGraph together with the node ids of its indexes, the
// form in which a graph class hands its store to the algorithms.
//
// Built from a stable-slot store (PropertyGraph, GraphrsBackend,
// RustworkxCoreBackend): one index per live node in ascending node-slot order
// (indexes 0..n-1, none removed), one edge per live relationship in ascending
// relationship-slot order, weighted by the relationship's "weight" property when
// that is an Integer (as the nearest float) or a Float (unchanged), else 1.0.
// Built from the NetworKit-style store: the store's own indexes (removed ones
// included, so node_bound may exceed node_count) and lists, every edge 1.0.
//
// Thread-safety: immutable after building.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kyv/algo/compact_graph.h"

namespace kyv {

class NetworKitBackend;
class StableIndexStore;

class AlgorithmGraph {
 public:
  const CompactGraph& graph() const { return graph_; }
  // REQUIRES: graph().is_live(index).
  uint64_t id_of(uint32_t index) const { return index_to_id_[index]; }
  // The index of a live node id; absent for an id no node has.
  std::optional<uint32_t> index_of(uint64_t id) const;

  static AlgorithmGraph build(const StableIndexStore& store);
  static AlgorithmGraph build(const NetworKitBackend& store);

 private:
  // Sorts the (id, index) pairs for index_of.
  void index_ids();

  CompactGraph graph_;
  std::vector<uint64_t> index_to_id_;  // per index below node_bound; 0 for removed ones
  std::vector<std::pair<uint64_t, uint32_t>> by_id_;  // ascending id
};

}  // namespace kyv
