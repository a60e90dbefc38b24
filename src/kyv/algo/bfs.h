// Breadth-first search over out-lists, on an AdjacencyGraph (the NetworKit-style
// store's path search) or on a CompactGraph (the graph algorithms).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kyv/algo/single_source_result.h"

namespace kyv {

class AdjacencyGraph;
class CompactGraph;

// Distances in edges from `source` (which must be below node_bound). Each node
// keeps the predecessor it was first reached from; with a target the search stops
// when it takes the target off its queue.
SingleSourceResult bfs_distances(const AdjacencyGraph& graph, uint64_t source, std::optional<uint64_t> target,
                                 bool store_predecessors);
SingleSourceResult bfs_distances(const CompactGraph& graph, uint64_t source, std::optional<uint64_t> target,
                                 bool store_predecessors);
// The path of bfs_distances(graph, source, target, true) from source to target
// (path_from_predecessors); absent when the target is not reached. Found by
// searching from both ends (which reads the in-lists), touching only the nodes
// near the two ends and on the shortest paths, not every node of the graph.
// REQUIRES: both live indexes.
std::optional<std::vector<uint32_t>> bfs_path(const CompactGraph& graph, uint32_t source, uint32_t target);

}  // namespace kyv
