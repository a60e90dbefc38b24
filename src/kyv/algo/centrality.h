// Node centrality measures. Each returns one value per index below node_bound
// (removed indexes 0.0), reads out-lists only and never reads weights.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

class CompactGraph;

// The number of out-list entries of every live node (parallel edges each count,
// a self loop once), not normalised.
std::vector<double> degree_centrality(const CompactGraph& graph);

}  // namespace kyv
