// Breadth-first search over the out-lists of an AdjacencyGraph.
#pragma once

#include <cstdint>
#include <optional>

#include "kyv/algo/single_source_result.h"

namespace kyv {

class AdjacencyGraph;

// Distances in edges from `source` (which must be below node_bound). Each node
// keeps the predecessor it was first reached from; with a target the search stops
// when it takes the target off its queue.
SingleSourceResult bfs_distances(const AdjacencyGraph& graph, uint64_t source, std::optional<uint64_t> target,
                                 bool store_predecessors);

}  // namespace kyv
