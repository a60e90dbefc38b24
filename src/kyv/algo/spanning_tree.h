// Kruskal spanning forests of a CompactGraph taken as undirected, and the
// weighted edge list that the greedy matching shares.
//
// Functions read the graph only and keep no state; concurrent calls on an
// unchanged graph are safe.
#pragma once

#include <cstdint>
#include <vector>

#include "kyv/algo/weight_order.h"

namespace kyv {

class CompactGraph;

// One accepted tree edge, in the direction of the graph's edge.
struct SpanningEdge {
  uint32_t source;
  uint32_t target;
  double weight;
};

// Every edge: live sources in ascending index order, out-lists in list order.
std::vector<WeightedEdge> weighted_edges(const CompactGraph& graph);

// The edges a Kruskal pass accepts, in acceptance order: edges by weight
// (ascending, or descending when `maximize`), ties in edge-list order; an edge
// is taken when its ends are not yet joined. Self loops are never taken.
std::vector<SpanningEdge> spanning_tree(const CompactGraph& graph, bool maximize);

}  // namespace kyv
