#include "kyv/algo/centrality.h"

#include <algorithm>
#include <cmath>

#include "kyv/algo/compact_graph.h"
#include "kyv/algo/parallel.h"

namespace kyv {

std::vector<double> degree_centrality(const CompactGraph& graph) {
  std::vector<double> values(graph.node_bound(), 0.0);
  for (uint32_t u : graph.live_nodes()) values[u] = static_cast<double>(graph.out_degree(u));
  return values;
}

namespace {

// The state of breadth-first searches run one after another on one thread.
// `level` is -1 for nodes the current search has not reached; a search resets
// only what it touched.
struct SearchWorkspace {
  std::vector<int64_t> level;
  std::vector<uint32_t> order;  // reached nodes in queue order

  explicit SearchWorkspace(uint32_t bound) : level(bound, -1) { order.reserve(bound); }

  // Fills `order` and `level` from s; on_edge(v, w) for every out-entry v -> w
  // of a reached v, in queue order and list order, after w got its level.
  template <typename OnEdge>
  void search(const CompactGraph& graph, uint32_t s, OnEdge&& on_edge) {
    for (uint32_t v : order) level[v] = -1;
    order.clear();
    level[s] = 0;
    order.push_back(s);
    for (size_t head = 0; head < order.size(); ++head) {
      uint32_t v = order[head];
      int64_t next = level[v] + 1;
      for (uint32_t w : graph.out(v)) {
        if (level[w] < 0) {
          level[w] = next;
          order.push_back(w);
        }
        on_edge(v, w);
      }
    }
  }
};

// How many sources a thread takes at a time, so that threads finish together.
constexpr size_t kSourcesPerChunk = 16;

}  // namespace

std::vector<double> closeness_centrality(const CompactGraph& graph, bool normalized) {
  const uint32_t bound = graph.node_bound();
  std::vector<double> values(bound, 0.0);
  const auto& sources = graph.live_nodes();
  parallel_chunks(sources.size(), kSourcesPerChunk, [&](size_t begin, size_t end) {
    SearchWorkspace ws(bound);
    for (size_t k = begin; k < end; ++k) {
      uint32_t s = sources[k];
      ws.search(graph, s, [](uint32_t, uint32_t) {});
      double r = static_cast<double>(ws.order.size());
      double sum = 0.0;
      for (uint32_t v : ws.order) sum += static_cast<double>(ws.level[v]);  // whole numbers: exact in any order
      if (sum == 0.0) continue;
      double value = r / sum;
      if (normalized) value = value * (r / static_cast<double>(bound - 1));
      values[s] = value;
    }
  });
  return values;
}

std::vector<double> betweenness_centrality(const CompactGraph& graph, bool normalized) {
  const uint32_t bound = graph.node_bound();
  std::vector<double> cb(bound, 0.0);
  const auto& sources = graph.live_nodes();
  // Sources run in batches; each source leaves its dependencies in its own row,
  // and the rows are then added to cb in ascending source order, as a serial run
  // adds them.
  size_t batch = std::clamp<size_t>((size_t{1} << 22) / std::max<uint32_t>(bound, 1), worker_count(), 256);
  std::vector<double> rows(batch * static_cast<size_t>(bound));
  for (size_t first = 0; first < sources.size(); first += batch) {
    size_t count = std::min(batch, sources.size() - first);
    parallel_chunks(count, 1, [&](size_t begin, size_t end) {
      SearchWorkspace ws(bound);
      std::vector<double> sigma(bound, 0.0);
      for (size_t k = begin; k < end; ++k) {
        uint32_t s = sources[first + k];
        double* delta = &rows[k * bound];
        std::fill(delta, delta + bound, 0.0);
        for (uint32_t v : ws.order) sigma[v] = 0.0;
        sigma[s] = 1.0;
        ws.search(graph, s, [&](uint32_t v, uint32_t w) {
          if (ws.level[w] == ws.level[v] + 1) sigma[w] += sigma[v];
        });
        // Predecessors of w: the in-list entries one level up. Per w the same
        // entries as the forward search listed; the order among different
        // predecessors does not change any single delta.
        for (size_t i = ws.order.size(); i-- > 0;) {
          uint32_t w = ws.order[i];
          int64_t up = ws.level[w] - 1;
          for (uint32_t v : graph.in(w))
            if (ws.level[v] == up) delta[v] = (delta[w] + 1.0) * (sigma[v] / sigma[w]) + delta[v];
        }
        delta[s] = 0.0;
      }
    });
    parallel_chunks(bound, 4096, [&](size_t begin, size_t end) {
      for (size_t k = 0; k < count; ++k) {
        const double* delta = &rows[k * bound];
        for (size_t w = begin; w < end; ++w) cb[w] = cb[w] + delta[w];
      }
    });
  }
  if (normalized && bound >= 3) {
    double scale = static_cast<double>(static_cast<uint64_t>(bound - 1) * static_cast<uint64_t>(bound - 2));
    for (double& v : cb) v /= scale;
  }
  return cb;
}

std::vector<double> pagerank(const CompactGraph& graph, const PageRankConfig& config) {
  const uint64_t n = graph.node_count();
  if (n == 0) return {};
  const uint32_t bound = graph.node_bound();
  const double nd = static_cast<double>(n);
  std::vector<double> rank(bound, 1.0 / nd), next(bound);
  // Each node's sources in ascending order (a source once per edge), so that
  // pulling adds the shares in the order in which the sources push them.
  std::vector<uint64_t> offsets(static_cast<size_t>(bound) + 1, 0);
  for (uint32_t v = 0; v < bound; ++v) offsets[v + 1] = offsets[v] + graph.in_degree(v);
  std::vector<uint32_t> sources(offsets[bound]);
  {
    std::vector<uint64_t> fill(offsets.begin(), offsets.end() - 1);
    for (uint32_t k : graph.live_nodes())
      for (uint32_t v : graph.out(k)) sources[fill[v]++] = k;
  }
  std::vector<double> share(bound, 0.0);
  const double base = (1.0 - config.damping) / nd;
  for (uint64_t round = 0; round < config.max_iter; ++round) {
    for (uint32_t k : graph.live_nodes()) {
      uint64_t deg = graph.out_degree(k);
      if (deg > 0) share[k] = (rank[k] * config.damping) / static_cast<double>(deg);
    }
    parallel_chunks(bound, 8192, [&](size_t begin, size_t end) {
      for (size_t v = begin; v < end; ++v) {
        double x = base;
        for (uint64_t e = offsets[v]; e < offsets[v + 1]; ++e) x = x + share[sources[e]];
        next[v] = x;
      }
    });
    double diff = 0.0;
    for (uint32_t i = 0; i < bound; ++i) diff += std::fabs(rank[i] - next[i]);
    rank.swap(next);
    if (diff < config.tolerance) break;
  }
  return rank;
}

}  // namespace kyv
