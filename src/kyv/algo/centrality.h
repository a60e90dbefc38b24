// Node centrality measures. Each returns one value per index below node_bound
// (removed indexes 0.0), reads out-lists only and never reads weights. Work is
// spread over threads only where every value comes out bit for bit as in a
// serial run.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

class CompactGraph;

// The number of out-list entries of every live node (parallel edges each count,
// a self loop once), not normalised.
std::vector<double> degree_centrality(const CompactGraph& graph);

// For every live node i: r / S, where r counts the nodes a breadth-first search
// from i reaches (i included) and S sums their distances in edges; 0.0 when i
// reaches no other node. Normalised: (r / S) * (r / (node_bound - 1)).
std::vector<double> closeness_centrality(const CompactGraph& graph, bool normalized);

// Brandes' accumulation over a breadth-first search from every live node, in
// ascending order; every ordered pair counts and each parallel edge is a
// shortest path of its own. Normalised (with node_bound >= 3): divided by
// (node_bound - 1) * (node_bound - 2).
std::vector<double> betweenness_centrality(const CompactGraph& graph, bool normalized);

struct PageRankConfig {
  double damping = 0.85;
  double tolerance = 1e-9;
  uint64_t max_iter = 100;
};

// Power iteration from 1/N (N live nodes): each round every node gets
// (1 - damping)/N plus, from each live node k in ascending order and for each of
// its out-entries, rank[k] * damping / out-degree(k). A node without out-entries
// passes its rank to nobody. Stops after max_iter rounds or once the summed
// absolute change over all indexes falls below the tolerance. Empty when the
// graph has no live node.
std::vector<double> pagerank(const CompactGraph& graph, const PageRankConfig& config);

}  // namespace kyv
