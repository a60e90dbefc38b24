// Maximum flow by shortest augmenting paths in the residual graph (Edmonds-Karp;
// the paths of one length are taken together, as in Dinic's phases) and the
// minimum cut read from the final residual graph.
//
// Capacities are edge weights (1.0 for an edge without one); parallel edges add
// up. Functions read the graph only and keep no state; concurrent calls on an
// unchanged graph are safe.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

class CompactGraph;

// The net flow from one node to another; only positive flows are listed.
struct PairFlow {
  uint32_t from;
  uint32_t to;
  double flow;
};

struct MaxFlowResult {
  std::vector<PairFlow> edge_flows;
  double flow_value = 0.0;
};

struct CutEdge {
  uint32_t from;
  uint32_t to;
  double capacity;
};

struct MinCutResult {
  std::vector<CutEdge> cut_edges;     // every edge from the source side to the sink side, edge order
  std::vector<uint32_t> source_side;  // ascending
  std::vector<uint32_t> sink_side;    // ascending
  double capacity = 0.0;              // sum of the cut edges' capacities
};

// REQUIRES: source and sink are live indexes. A source equal to the sink gives
// no flow. An augmenting path of infinite capacity ends the search with an
// infinite flow value.
MaxFlowResult max_flow(const CompactGraph& graph, uint32_t source, uint32_t sink);

// A minimum cut: the source side is what the residual graph of a maximum flow
// reaches from the source (arcs that run against a flow included), so the
// capacity equals the maximum flow value up to rounding. Under an infinite flow
// every cut is infinite, and the source side is the source alone.
// REQUIRES: source and sink are live indexes. A source equal to the sink gives
// an empty cut of capacity 0.0.
MinCutResult min_cut_capacity(const CompactGraph& graph, uint32_t source, uint32_t sink);

}  // namespace kyv
