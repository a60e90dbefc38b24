// Breadth-first search over out-lists, on an AdjacencyGraph (the NetworKit-style
// store's path search) or on a CompactGraph (the graph algorithms).
#pragma once

#include <cstdint>
#include <optional>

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

}  // namespace kyv
