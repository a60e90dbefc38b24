#include "kyv/algo/compact_graph.h"

#include "kyv/store/adjacency_graph.h"

namespace kyv {

namespace {

// Stable counting sort of edges 0..m-1 by `key`: fills offsets (bound + 1
// entries) and the per-slot edge lists in edge order.
void bucket_edges(uint32_t bound, const std::vector<uint32_t>& key, const std::vector<uint32_t>& other,
                  const std::vector<double>& weights, std::vector<uint64_t>& offsets, std::vector<uint32_t>& nodes,
                  std::vector<double>& out_weights) {
  offsets.assign(static_cast<size_t>(bound) + 1, 0);
  for (uint32_t k : key) ++offsets[k + 1];
  for (uint32_t u = 0; u < bound; ++u) offsets[u + 1] += offsets[u];
  nodes.resize(key.size());
  out_weights.resize(key.size());
  std::vector<uint64_t> next(offsets.begin(), offsets.end() - 1);
  for (size_t e = 0; e < key.size(); ++e) {
    uint64_t at = next[key[e]]++;
    nodes[at] = other[e];
    out_weights[at] = weights[e];
  }
}

}  // namespace

void CompactGraph::finish() {
  live_nodes_.clear();
  for (uint32_t u = 0; u < live_.size(); ++u)
    if (live_[u]) live_nodes_.push_back(u);
  has_negative_weight_ = false;
  for (double w : out_weights_)
    if (w < 0.0) {
      has_negative_weight_ = true;
      break;
    }
}

CompactGraph CompactGraph::from_edge_list(std::vector<bool> live, const std::vector<uint32_t>& sources,
                                          const std::vector<uint32_t>& targets, const std::vector<double>& weights) {
  CompactGraph g;
  g.live_ = std::move(live);
  uint32_t bound = g.node_bound();
  bucket_edges(bound, sources, targets, weights, g.out_offsets_, g.out_targets_, g.out_weights_);
  bucket_edges(bound, targets, sources, weights, g.in_offsets_, g.in_sources_, g.in_weights_);
  g.finish();
  return g;
}

CompactGraph CompactGraph::from_adjacency_graph(const AdjacencyGraph& graph) {
  CompactGraph g;
  uint64_t bound = graph.node_bound();
  g.live_.resize(bound);
  g.out_offsets_.assign(bound + 1, 0);
  g.in_offsets_.assign(bound + 1, 0);
  for (uint64_t u = 0; u < bound; ++u) {
    g.live_[u] = graph.is_live(u);
    uint64_t outs = 0;
    for (const auto& e : graph.out_neighbors(u)) outs += e.incoming() ? 0 : 1;
    g.out_offsets_[u + 1] = g.out_offsets_[u] + outs;
    g.in_offsets_[u + 1] = g.in_offsets_[u] + graph.in_neighbors(u).size();
  }
  g.out_targets_.resize(g.out_offsets_[bound]);
  g.out_weights_.resize(g.out_offsets_[bound]);
  g.in_sources_.resize(g.in_offsets_[bound]);
  g.in_weights_.resize(g.in_offsets_[bound]);
  for (uint64_t u = 0; u < bound; ++u) {
    uint64_t at = g.out_offsets_[u];
    for (const auto& e : graph.out_neighbors(u)) {
      if (e.incoming()) continue;
      g.out_targets_[at] = e.node();
      g.out_weights_[at++] = e.weight().value_or(1.0);
    }
    at = g.in_offsets_[u];
    for (const auto& e : graph.in_neighbors(u)) {
      g.in_sources_[at] = e.node();
      g.in_weights_[at++] = e.weight().value_or(1.0);
    }
  }
  g.finish();
  return g;
}

}  // namespace kyv
