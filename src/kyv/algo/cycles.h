// The elementary directed cycles of a CompactGraph, found by a circuit
// search with blocking (Johnson's method) started from every live node.
//
// The search from a start is not limited to later nodes, so a cycle through k
// distinct nodes is listed k times, once from each of its nodes, rotated to
// begin there. Parallel edges list the same nodes once per sequence of edges.
// Reads the graph only; concurrent calls on an unchanged graph are safe.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

class CompactGraph;

// Each cycle is [s, ..., s]; cycles come by start ascending and, for one start,
// in depth-first order of the out-lists. The search keeps its own stack, so
// long paths do not deepen the call stack.
std::vector<std::vector<uint32_t>> find_cycles(const CompactGraph& graph);

}  // namespace kyv
