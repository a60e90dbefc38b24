// Algorithms for directed acyclic graphs over a CompactGraph: Kahn's
// topological sort, the acyclicity test, the longest paths counted in edges and
// by weight, and the transitive closure.
//
// Functions read the graph only and keep no state; concurrent calls on an
// unchanged graph are safe.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kyv/value/result.h"

namespace kyv {

class CompactGraph;

// Why a topological sort failed: every node left with unplaced predecessors,
// that is every node on a cycle or reachable from one, in ascending index order.
struct GraphCycleError {
  std::vector<uint32_t> nodes;
};

// Kahn's method with a first-in first-out queue seeded with the nodes without
// incoming edges in ascending index order; each node's successors are released
// in ascending index order.
Result<std::vector<uint32_t>, GraphCycleError> topological_sort(const CompactGraph& graph);

bool is_dag(const CompactGraph& graph);

struct LongestPath {
  uint64_t length = 0;  // in edges
  std::vector<uint32_t> path;
};

struct WeightedLongestPath {
  double cost = 0.0;
  std::vector<uint32_t> path;
};

// Absent for a graph with a cycle or without nodes. Distances grow only on a
// strictly longer offer, so among equal offers the first one found stays.
std::optional<LongestPath> dag_longest_path(const CompactGraph& graph);

// As above with edge weights (1.0 when absent); every node starts at 0.0, so a
// path that sums to 0 or less never beats a single node.
std::optional<WeightedLongestPath> dag_longest_path_weighted(const CompactGraph& graph);

// Every pair (i, j), i != j, with j reachable from i by one or more edges;
// grouped by i ascending, each group in breadth-first order from i.
std::vector<std::pair<uint32_t, uint32_t>> transitive_closure(const CompactGraph& graph);

}  // namespace kyv
