#include "kyv/algo/compact_graph.h"

#include <algorithm>

#include "kyv/algo/parallel.h"
#include "kyv/store/adjacency_graph.h"

namespace kyv {

namespace {

// Stable counting sort of the runs' edges into per-index lists: by source into
// the out-lists (targets), by target into the in-lists (sources). Each run keeps
// its own histograms, so runs scatter in parallel into disjoint places.
struct RunSorter {
  uint32_t bound;
  std::span<const CompactGraph::EdgeRun> runs;
  std::vector<std::vector<uint64_t>> out_at, in_at;  // per run, per index: next place

  void count() {
    out_at.assign(runs.size(), {});
    in_at.assign(runs.size(), {});
    parallel_chunks(runs.size(), 1, [&](size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) {
        out_at[r].assign(bound, 0);
        in_at[r].assign(bound, 0);
        for (uint32_t u : runs[r].sources) ++out_at[r][u];
        for (uint32_t v : runs[r].targets) ++in_at[r][v];
      }
    });
  }

  // Turns the counts into starting places and fills `offsets`.
  static void place(std::vector<std::vector<uint64_t>>& at, std::vector<uint64_t>& offsets, uint32_t bound) {
    offsets.assign(static_cast<size_t>(bound) + 1, 0);
    uint64_t next = 0;
    for (uint32_t k = 0; k < bound; ++k) {
      offsets[k] = next;
      for (auto& run : at) {
        uint64_t n = run[k];
        run[k] = next;
        next += n;
      }
    }
    offsets[bound] = next;
  }

  void scatter(std::vector<uint32_t>& out_targets, std::vector<double>& out_weights, std::vector<uint32_t>& in_sources,
               std::vector<double>& in_weights) {
    parallel_chunks(runs.size(), 1, [&](size_t begin, size_t end) {
      for (size_t r = begin; r < end; ++r) {
        const auto& run = runs[r];
        auto& oa = out_at[r];
        auto& ia = in_at[r];
        for (size_t e = 0; e < run.sources.size(); ++e) {
          uint32_t u = run.sources[e], v = run.targets[e];
          double w = run.weights[e];
          uint64_t o = oa[u]++;
          out_targets[o] = v;
          out_weights[o] = w;
          uint64_t i = ia[v]++;
          in_sources[i] = u;
          in_weights[i] = w;
        }
      }
    });
  }
};

}  // namespace

size_t CompactGraph::run_count_for(uint64_t nodes, uint64_t edges) {
  constexpr uint64_t kMinRun = 1 << 16;
  uint64_t by_memory = 2 * edges / std::max<uint64_t>(nodes, 1);
  uint64_t by_size = edges / kMinRun;
  return static_cast<size_t>(std::clamp<uint64_t>(std::min(by_memory, by_size), 1, worker_count()));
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
  RunSorter sorter{g.node_bound(), runs, {}, {}};
  sorter.count();
  RunSorter::place(sorter.out_at, g.out_offsets_, g.node_bound());
  RunSorter::place(sorter.in_at, g.in_offsets_, g.node_bound());
  uint64_t m = g.out_offsets_.back();
  g.out_targets_.resize(m);
  g.out_weights_.resize(m);
  g.in_sources_.resize(m);
  g.in_weights_.resize(m);
  sorter.scatter(g.out_targets_, g.out_weights_, g.in_sources_, g.in_weights_);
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
