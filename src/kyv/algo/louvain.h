// Louvain community detection, single level: nodes move one at a time to the
// neighbouring community with the best modularity gain until a pass moves
// nobody; communities are never merged into super-nodes.
//
// Thread-safety: only reads the graph.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/algo/community_result.h"

namespace kyv {

class CompactGraph;

// The gain of a node of out-degree k_v in a community whose other members'
// out-degrees sum to sigma, when k_in is the weight of the node's out-entries
// into that community: (k_in - resolution * k_v * sigma / 2m) / m.
double modularity_gain(double k_in, double k_v, double sigma, double m, double resolution);

// Louvain with at most `max_iterations` passes over the live nodes in
// ascending order (0 runs none). `resolution` (default 1.0) weighs the
// expected-edges term of the gain: higher values give more, smaller
// communities. Among candidate communities with equal gain, the one whose
// first neighbour entry (out-list, then in-list) comes first wins. A graph
// without edges gives one community per live node, numbered in index order,
// with modularity 0.0.
CommunityResult louvain_communities(const CompactGraph& graph, std::optional<double> resolution,
                                    uint64_t max_iterations);

}  // namespace kyv
