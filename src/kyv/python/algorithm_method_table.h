// The algorithm methods in class method order, with their parameters,
// signatures, Graph's documentation texts and bodies. See algorithm_methods.h.
#pragma once

#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"

namespace kyv::python {

inline constexpr AlgorithmMethod kAlgorithmMethods[] = {
    {"degree_centrality", {}, 0, "degree_centrality($self)",
     "Degree centrality for every node.\n"
     "\n"
     "Returns: dict mapping node_id \u2192 score (float)",
     degree_centrality_body},
    {"bfs_path", {"source", "target"}, 2, "bfs_path($self, source, target)",
     "Breadth-first shortest path (unweighted).\n"
     "\n"
     "Returns: list of node_ids from source to target, or None if unreachable.",
     bfs_path_body},
};

inline constexpr size_t kAlgorithmMethodCount = sizeof(kAlgorithmMethods) / sizeof(kAlgorithmMethods[0]);

}  // namespace kyv::python
