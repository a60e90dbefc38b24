// Weighted shortest paths and distances on a CompactGraph: Dijkstra (one target,
// or every reached node), Bellman-Ford, Floyd-Warshall and A*. Every search
// follows out-lists and takes an edge's weight as its length (1.0 when the
// relationship had none); none checks weights for sign or NaN.
//
// Negative cycles: a Dijkstra search counts for every node the edges of the
// path that gave its current distance (growing only on strict improvement); a
// count that reaches the number of live nodes means a repeated node on a path
// that kept getting shorter, which only a negative cycle allows, so the search
// ends instead of running forever. Without such a cycle the count never gets
// there and the search is the plain one. An edge of -inf stops that count
// (nothing improves on -inf), so a search that met a distance of -inf looks for
// a negative cycle among the nodes it reached before it answers; a cycle through
// a -inf edge is one.
//
// Thread-safety: all functions only read the graph.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kyv/algo/single_source_result.h"
#include "kyv/store/function_ref.h"

namespace kyv {

class CompactGraph;

// Dijkstra from `source` (a live index). Among queued entries the smallest
// distance comes first, ties (and NaN, which comes after every number) to the
// larger index. A node is expanded again whenever a strictly shorter distance for
// it turns up. With a target the search stops when it takes the target off the
// queue, but only when no edge of the graph weighs less than 0.0; otherwise it
// runs to the end and `done` tells whether the target was reached. Absent when a
// negative cycle reachable from the source was met.
std::optional<SingleSourceResult> dijkstra_distances(const CompactGraph& graph, uint32_t source,
                                                     std::optional<uint32_t> target, bool store_predecessors);

// The distance of every node reached from `source` (a live index), the source
// with 0.0; a node reached only over a total length of +inf is left out. Nodes
// that a reachable negative cycle reaches get -inf.
std::vector<std::optional<double>> dijkstra_from(const CompactGraph& graph, uint32_t source);

// Bellman-Ford from `source` (a live index): per index below node_bound a
// distance (+inf for live nodes not reached; removed indexes +inf too), or
// absent when a negative cycle is reachable from the source.
std::optional<std::vector<double>> bellman_ford_distances(const CompactGraph& graph, uint32_t source);

// Floyd-Warshall over the live nodes: (from, to, distance) for every ordered
// pair of live nodes, from and to ascending, +inf for unreachable pairs, -inf
// for pairs joined by a path that can pass through a negative cycle.
std::vector<std::tuple<uint32_t, uint32_t, double>> floyd_warshall_distances(const CompactGraph& graph);

// The estimate of A* for a node index: true with the estimate, or false to end
// the search (the caller has a reason of its own, such as an interrupt).
using AStarHeuristic = FunctionRef<bool(uint32_t index, double& estimate)>;

struct AStarResult {
  std::optional<std::pair<double, std::vector<uint32_t>>> found;  // (cost, path from source to target)
  bool stopped = false;  // the heuristic ended the search
};

// A* from source to target (absent unless both are live indexes; (0.0, [s])
// without a heuristic call when they are equal). The estimate is asked once for
// the source and once for every entry put on the queue; a node is expanded at
// most once.
AStarResult astar_path(const CompactGraph& graph, uint64_t source, uint64_t target, AStarHeuristic heuristic);

}  // namespace kyv
