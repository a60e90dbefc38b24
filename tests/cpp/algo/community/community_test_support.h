// Small graphs for the community algorithm tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "kyv/algo/compact_graph.h"
#include "kyv/algo/community_result.h"
#include "kyv/store/adjacency_graph.h"

namespace kyv::testing {

// A directed graph on `nodes` indexes with the given edges (optionally
// weighted), then with the listed indexes removed.
inline CompactGraph make_graph(uint32_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& edges,
                                 const std::vector<uint32_t>& removed = {},
                                 const std::vector<double>& weights = {}) {
  AdjacencyGraph g;
  for (uint32_t i = 0; i < nodes; ++i) g.add_node();
  for (size_t e = 0; e < edges.size(); ++e) {
    std::optional<double> w;
    if (e < weights.size()) w = weights[e];
    g.add_edge(edges[e].first, edges[e].second, w);
  }
  for (uint32_t r : removed) g.remove_node(r);
  return CompactGraph::from_adjacency_graph(g);
}

// Two directed triangles 0-1-2 and 3-4-5 joined by the edge 2 -> 3.
inline std::vector<std::pair<uint32_t, uint32_t>> two_triangles() {
  return {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}};
}

// The community id of every member, per index (kNoCommunity elsewhere),
// checking that node_to_community and communities agree.
std::vector<uint32_t> membership_of(const CommunityResult& r, uint64_t bound);

// One small graph, the count argument of the algorithm (passes, rounds or k)
// and the communities expected; the modularity, when given, is checked too
// (else it must be the modularity of the partition found).
struct CommunityCase {
  const char* name;
  uint32_t nodes;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<uint32_t> removed;
  uint64_t count;
  std::vector<std::vector<uint32_t>> communities;
  std::optional<double> modularity = std::nullopt;
};

// Runs `algorithm(graph, count)` on every case and checks its answer.
void check_cases(const std::vector<CommunityCase>& cases,
                 const std::function<CommunityResult(const CompactGraph&, uint64_t)>& algorithm);

}  // namespace kyv::testing
