/*
 * Flattens an adjacency graph into offset-indexed arrays in two passes: the first marks the live
 * indexes and counts their entries, the second copies neighbours and weights and closes each
 * index's offset range.
 */
#include "kyv/algo/community_graph.h"

#include "kyv/store/adjacency_graph.h"

namespace kyv {

CommunityGraph CommunityGraph::from(const AdjacencyGraph& graph) {
  CommunityGraph g;
  uint64_t bound = graph.node_bound();
  bool directed = graph.config().directed;
  g.node_bound_ = bound;
  g.edge_count_ = directed ? graph.edge_count() : graph.edge_count() / 2;
  g.live_flag_.assign(bound, 0);
  g.out_begin_.assign(bound + 1, 0);
  // Left empty for an undirected graph, which is how in() knows to return an empty span.
  if (directed) g.in_begin_.assign(bound + 1, 0);
  uint64_t outs = 0, ins = 0;
  for (uint64_t u = 0; u < bound; ++u) {
    if (graph.is_live(u)) {
      g.live_.push_back(static_cast<uint32_t>(u));
      g.live_flag_[u] = 1;
      for (const auto& e : graph.out_neighbors(u)) outs += !e.incoming();
      ins += graph.in_neighbors(u).size();
    }
  }
  g.out_node_.reserve(outs);
  g.out_weight_.reserve(outs);
  g.in_node_.reserve(directed ? ins : 0);
  for (uint64_t u = 0; u < bound; ++u) {
    if (g.live_flag_[u]) {
      for (const auto& e : graph.out_neighbors(u)) {
        if (e.incoming()) continue;
        g.out_node_.push_back(e.node());
        g.out_weight_.push_back(e.weight().value_or(1.0));
      }
      if (directed)
        for (const auto& e : graph.in_neighbors(u)) g.in_node_.push_back(e.node());
    }
    // Set for removed indexes too: begin equals end there, so their lists read as empty.
    g.out_begin_[u + 1] = g.out_node_.size();
    if (directed) g.in_begin_[u + 1] = g.in_node_.size();
  }
  return g;
}

}  // namespace kyv
