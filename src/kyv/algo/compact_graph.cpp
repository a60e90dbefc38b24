#include "kyv/algo/compact_graph.h"

#include <algorithm>

#include "kyv/algo/parallel.h"
#include "kyv/store/adjacency_graph.h"

namespace kyv {

namespace {

// Turns per-index counts (in offsets[1..bound]) into list offsets.
void running_sum(std::vector<uint64_t>& offsets) {
  for (size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
}

}  // namespace

size_t CompactGraph::run_count_for(uint64_t, uint64_t edges) {
  constexpr uint64_t kMinRun = 1 << 16;
  return static_cast<size_t>(std::clamp<uint64_t>(edges / kMinRun, 1, worker_count()));
}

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

CompactGraph CompactGraph::from_edge_runs(std::vector<bool> live, std::span<const EdgeRun> runs) {
  CompactGraph g;
  g.live_ = std::move(live);
  const uint32_t bound = g.node_bound();
  g.out_offsets_.assign(static_cast<size_t>(bound) + 1, 0);
  g.in_offsets_.assign(static_cast<size_t>(bound) + 1, 0);
  for (const EdgeRun& run : runs) {
    for (uint32_t u : run.sources) ++g.out_offsets_[u + 1];
    for (uint32_t v : run.targets) ++g.in_offsets_[v + 1];
  }
  running_sum(g.out_offsets_);
  running_sum(g.in_offsets_);
  const uint64_t m = g.out_offsets_[bound];
  g.out_targets_.resize(m);
  g.out_weights_.resize(m);
  g.in_sources_.resize(m);
  g.in_weights_.resize(m);
  // Each thread owns a range of indexes and their lists: it reads every edge
  // in order and places those whose source (target) is its own, so no two
  // threads write near each other and each list keeps the edge order.
  parallel_chunks(bound, 4096, [&](size_t first, size_t last) {
    std::vector<uint64_t> out_at(g.out_offsets_.begin() + first, g.out_offsets_.begin() + last);
    std::vector<uint64_t> in_at(g.in_offsets_.begin() + first, g.in_offsets_.begin() + last);
    const uint64_t span = last - first;
    for (const EdgeRun& run : runs) {
      for (size_t e = 0; e < run.sources.size(); ++e) {
        uint64_t u = run.sources[e] - first, v = run.targets[e] - first;  // wraps around below `first`
        if (u < span) {
          uint64_t at = out_at[u]++;
          g.out_targets_[at] = run.targets[e];
          g.out_weights_[at] = run.weights[e];
        }
        if (v < span) {
          uint64_t at = in_at[v]++;
          g.in_sources_[at] = run.sources[e];
          g.in_weights_[at] = run.weights[e];
        }
      }
    }
  });
  g.finish();
  return g;
}

CompactGraph CompactGraph::from_adjacency_graph(const AdjacencyGraph& graph) {
  CompactGraph g;
  const uint64_t bound = graph.node_bound();
  // Out-lists of a directed graph hold no in-list entries, so their sizes count.
  const bool plain_out_lists = graph.config().directed;
  g.live_.resize(bound);
  g.out_offsets_.assign(bound + 1, 0);
  g.in_offsets_.assign(bound + 1, 0);
  for (uint64_t u = 0; u < bound; ++u) {
    g.live_[u] = graph.is_live(u);
    auto out = graph.out_neighbors(u);
    uint64_t outs = out.size();
    if (!plain_out_lists)
      for (const auto& e : out) outs -= e.incoming() ? 1 : 0;
    g.out_offsets_[u + 1] = g.out_offsets_[u] + outs;
    g.in_offsets_[u + 1] = g.in_offsets_[u] + graph.in_neighbors(u).size();
  }
  g.out_targets_.resize(g.out_offsets_[bound]);
  g.out_weights_.resize(g.out_offsets_[bound]);
  g.in_sources_.resize(g.in_offsets_[bound]);
  g.in_weights_.resize(g.in_offsets_[bound]);
  parallel_chunks(bound, 16384, [&](size_t begin, size_t end) {
    for (uint64_t u = begin; u < end; ++u) {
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
  });
  g.finish();
  return g;
}

}  // namespace kyv
