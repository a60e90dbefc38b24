/*
 * Builds flat out-lists and in-lists by counting: entries are counted per index, the counts become
 * offsets, and each entry is written to its index's next free slot. Edge runs and edge lists share
 * place_out and place_in, while an adjacency graph is copied list by list. Edge lists are kept
 * until in_lists() is first called, so place_in runs only then; finish() derives the live list and
 * the weight flag.
 */
#include "kyv/algo/compact_graph.h"

#include <algorithm>
#include <mutex>

#include "kyv/algo/parallel.h"
#include "kyv/store/adjacency_graph.h"

namespace kyv {

namespace {

// Turns per-index counts (in offsets[1..bound]) into list offsets.
void running_sum(std::vector<uint64_t>& offsets) {
  // Counts {0, 2, 0, 3} become {0, 2, 2, 5}: list k spans offsets[k] to offsets[k + 1], and list 1
  // is empty.
  for (size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
}

}  // namespace

size_t CompactGraph::run_count_for(uint64_t, uint64_t edges) {
  constexpr uint64_t kMinRun = 1 << 16;
  // 200000 edges give 200000 / 65536 = 3 runs, if there are that many workers; below 65536 edges
  // the quotient 0 is raised to 1.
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

// A once_flag can be neither copied nor moved, so it lives behind a pointer to keep the graph
// movable.
struct CompactGraph::PendingInLists {
  std::once_flag once;
  std::vector<EdgeList> lists;
};

CompactGraph::CompactGraph() { out_offsets_.push_back(0), in_offsets_.push_back(0); }
// Defined here, where PendingInLists is complete, because the unique_ptr needs the full type to
// delete it.
CompactGraph::~CompactGraph() = default;
CompactGraph::CompactGraph(CompactGraph&&) noexcept = default;
CompactGraph& CompactGraph::operator=(CompactGraph&&) noexcept = default;

void CompactGraph::place_out(std::span<const EdgeRun> runs) {
  // node_bound() is live_.size(), so live_ must be set before this call.
  const uint32_t bound = node_bound();
  out_offsets_.assign(static_cast<size_t>(bound) + 1, 0);
  in_offsets_.assign(static_cast<size_t>(bound) + 1, 0);
  for (const EdgeRun& run : runs) {
    for (uint32_t u : run.sources) ++out_offsets_[u + 1];
    for (uint32_t v : run.targets) ++in_offsets_[v + 1];
  }
  running_sum(out_offsets_);
  running_sum(in_offsets_);
  const uint64_t m = out_offsets_[bound];
  out_targets_.resize(m);
  out_weights_.resize(m);
  // Each thread owns a range of indexes and their lists: it reads every edge
  // in order and places those whose source is its own, so no two threads write
  // near each other and each list keeps the edge order.
  parallel_chunks(bound, 4096, [&](size_t first, size_t last) {
    // Private write cursors for this chunk's lists; out_offsets_ itself must stay unchanged as the
    // list boundaries.
    std::vector<uint64_t> at(out_offsets_.begin() + first, out_offsets_.begin() + last);
    const uint64_t span = last - first;
    for (const EdgeRun& run : runs)
      for (size_t e = 0; e < run.sources.size(); ++e) {
        uint64_t u = run.sources[e] - first;  // wraps around below `first`
        // One compare rejects both sides: with first = 4096, source 10 wraps to a huge value, and
        // a source at or past `last` gives at least span.
        if (u >= span) continue;
        uint64_t o = at[u]++;
        out_targets_[o] = run.targets[e];
        out_weights_[o] = run.weights[e];
      }
  });
}

void CompactGraph::place_in(std::span<const EdgeRun> runs) const {
  // place_out has already counted in_offsets_, so it has to run first.
  in_sources_.resize(in_offsets_.back());
  in_weights_.resize(in_offsets_.back());
  parallel_chunks(node_bound(), 4096, [&](size_t first, size_t last) {
    std::vector<uint64_t> at(in_offsets_.begin() + first, in_offsets_.begin() + last);
    const uint64_t span = last - first;
    for (const EdgeRun& run : runs)
      for (size_t e = 0; e < run.targets.size(); ++e) {
        uint64_t v = run.targets[e] - first;
        if (v >= span) continue;
        uint64_t i = at[v]++;
        in_sources_[i] = run.sources[e];
        in_weights_[i] = run.weights[e];
      }
  });
}

CompactGraph::InLists CompactGraph::in_lists() const {
  if (pending_) {
    // Threads that arrive during the fill wait here until it is done; later calls skip it.
    std::call_once(pending_->once, [this] {
      std::vector<EdgeRun> runs;
      for (const EdgeList& l : pending_->lists) runs.push_back({l.sources, l.targets, l.weights});
      place_in(runs);
      pending_->lists.clear();
      pending_->lists.shrink_to_fit();
    });
  }
  return InLists(this);
}

CompactGraph CompactGraph::from_edge_runs(std::vector<bool> live, std::span<const EdgeRun> runs) {
  CompactGraph g;
  g.live_ = std::move(live);
  g.place_out(runs);
  g.place_in(runs);
  g.finish();
  return g;
}

CompactGraph CompactGraph::from_edge_lists(std::vector<bool> live, std::vector<EdgeList> lists) {
  CompactGraph g;
  g.live_ = std::move(live);
  std::vector<EdgeRun> runs;
  // The spans point into `lists`, so place_out uses them before `lists` is moved away.
  for (const EdgeList& l : lists) runs.push_back({l.sources, l.targets, l.weights});
  g.place_out(runs);
  g.pending_ = std::make_unique<PendingInLists>();
  g.pending_->lists = std::move(lists);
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
    // Each offset builds on the one before, hence the serial loop; the chunks below can then fill
    // disjoint slot ranges independently.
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
