// Label propagation community detection: every node starts with its own index
// as label and, visited in ascending index order, adopts the label most
// frequent among its neighbour entries (out-list, then in-list; parallel edges
// count once per edge, a self loop twice), the smallest such label on a tie.
// A change is seen at once by the nodes visited after it.
//
// Thread-safety: only reads the graph.
#pragma once

#include <cstdint>

#include "kyv/algo/community_result.h"

namespace kyv {

class CompactGraph;

// Sweeps until one changes no label or `max_iterations` sweeps have run (0
// runs none); the final labels are the communities. Deterministic.
CommunityResult label_propagation_communities(const CompactGraph& graph, uint64_t max_iterations);

}  // namespace kyv
